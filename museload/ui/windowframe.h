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
inline const QColor kDarkGrey{0x80, 0x80, 0x80};

// The focus of `window` drawn from its first showing on, not only once the keyboard has moved
// it (the toolkit's default); a click with the mouse hides it again until the window is
// activated anew. Call it once the controls exist.
void draw_focus_from_start(QWidget* window);

// Fixes the client area at width x height twips and paints it light grey, with dark text
// on it.
void set_fixed_grey_client(QWidget* window, int width_twips, int height_twips);

}  // namespace museload
