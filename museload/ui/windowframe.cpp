#include "windowframe.h"

#include <QPalette>

#include "twips.h"

namespace museload {

void set_fixed_grey_client(QWidget* window, int width_twips, int height_twips) {
  window->setFixedSize(twips_to_px(window, width_twips), twips_to_px(window, height_twips));
  QPalette grey = window->palette();
  grey.setColor(QPalette::Window, kLightGrey);
  window->setPalette(grey);
  window->setAutoFillBackground(true);
}

}  // namespace museload
