/*
 * Converts by the widget's horizontal logical DPI, for heights too: at 96 DPI, 495 twips make 33
 * pixels.
 */
#include "twips.h"

#include <QWidget>

namespace museload {

int twips_to_px(const QWidget* widget, int twips) {
  return qRound(twips * widget->logicalDpiX() / 1440.0);
}

double px_to_twips(const QWidget* widget, int px) {
  // Not rounded: one pixel at 120 DPI is 12.0 twips.
  return px * 1440.0 / widget->logicalDpiX();
}

QRect twips_rect(const QWidget* widget, int left, int top, int width, int height) {
  return QRect(twips_to_px(widget, left), twips_to_px(widget, top), twips_to_px(widget, width),
               twips_to_px(widget, height));
}

}  // namespace museload
