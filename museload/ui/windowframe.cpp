#include "windowframe.h"

#include <QFocusEvent>
#include <QObject>
#include <QPalette>

#include "twips.h"

namespace museload {

namespace {

// The toolkit stops drawing the focus when a window gets it back on activation; this puts
// it back before the control that takes the focus paints.
class FocusShown : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) {
      static_cast<QWidget*>(watched)->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    }
    return false;
  }
};

}  // namespace

void draw_focus_from_start(QWidget* window) {
  window->setAttribute(Qt::WA_KeyboardFocusChange);
  auto* shown = new FocusShown(window);
  for (QWidget* control : window->findChildren<QWidget*>()) {
    if (control->focusPolicy() & Qt::TabFocus) control->installEventFilter(shown);
  }
}

void set_fixed_grey_client(QWidget* window, int width_twips, int height_twips) {
  window->setFixedSize(twips_to_px(window, width_twips), twips_to_px(window, height_twips));
  // The ground is fixed, so what is drawn straight on it is fixed too: black text (dark grey
  // when disabled) and the classic light and shadow lines, whatever the desktop's palette,
  // which may be dark. Buttons and the list keep the desktop's own pairs of colours.
  QPalette grey = window->palette();
  grey.setColor(QPalette::Window, kLightGrey);
  grey.setColor(QPalette::WindowText, Qt::black);
  grey.setColor(QPalette::Disabled, QPalette::WindowText, kDarkGrey);
  grey.setColor(QPalette::Light, Qt::white);
  grey.setColor(QPalette::Midlight, kLightGrey);
  grey.setColor(QPalette::Mid, kDarkGrey);
  grey.setColor(QPalette::Dark, kDarkGrey);
  grey.setColor(QPalette::Shadow, Qt::black);
  window->setPalette(grey);
  window->setAutoFillBackground(true);
}

}  // namespace museload
