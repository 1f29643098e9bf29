// Places a window in the middle of its screen, by its outer size.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace museload {

// The outer top-left corner, in twips, of a window of outer size `window` centred on a
// screen of size `screen` (both in twips): halves round to the even neighbour, and a window
// larger than the screen stands at 0.
QPoint center_position(QSize screen, QSize window);

void CenterForm(QWidget& form);

}  // namespace museload
