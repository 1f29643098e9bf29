// Positions and sizes of the windows are given in twips (1/1440 inch); the screen counts
// pixels at its logical DPI.
#pragma once

#include <QRect>

class QWidget;

namespace museload {

int twips_to_px(const QWidget* widget, int twips);
double px_to_twips(const QWidget* widget, int px);

// A control's rectangle from left, top, width and height in twips.
QRect twips_rect(const QWidget* widget, int left, int top, int width, int height);

}  // namespace museload
