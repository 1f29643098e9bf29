// The frame and ground both windows share: a fixed dialog frame without minimise and
// maximise boxes around a client area of a size in twips, on light grey.
#pragma once

#include <QColor>
#include <QWidget>

namespace museload {

inline constexpr Qt::WindowFlags kFixedDialogFrame =
    Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
    Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

inline const QColor kLightGrey{0xC0, 0xC0, 0xC0};

// Fixes the client area at width x height twips and paints it light grey.
void set_fixed_grey_client(QWidget* window, int width_twips, int height_twips);

}  // namespace museload
