/*
 * Centres a window by measuring it and its screen in pixels, working out the corner in twips, and
 * converting that corner back to pixels for the move.
 */
#include "centerform.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "round_even.h"
#include "twips.h"

namespace museload {

namespace {

int centred(int screen, int window) {
  // A window 8835 wide on a screen 15360 wide leaves 3262.5, which goes to the even 3262; a
  // negative result becomes 0.
  return std::max(0, static_cast<int>(round_half_even((screen - window) / 2.0)));
}

}  // namespace

QPoint center_position(QSize screen, QSize window) {
  return QPoint(centred(screen.width(), window.width()), centred(screen.height(), window.height()));
}

void CenterForm(QWidget& form) {
  const QScreen* screen = form.screen();
  if (screen == nullptr) return;
  const auto twips = [&form](QSize px) {
    return QSize(qRound(px_to_twips(&form, px.width())), qRound(px_to_twips(&form, px.height())));
  };
  const QPoint at =
      center_position(twips(screen->geometry().size()), twips(form.frameGeometry().size()));
  form.move(twips_to_px(&form, at.x()), twips_to_px(&form, at.y()));
}

}  // namespace museload
