#include "updatebar.h"

#include <algorithm>
#include <cmath>

#include "picturebox.h"
#include "round_even.h"

namespace museload {

void UpdateBar(PictureBox& pic, float fraction, bool border_case) {
  const QColor blue(0x00, 0x00, 0xFF);
  const QColor white(0xFF, 0xFF, 0xFF);
  pic.set_fore_color(blue);
  pic.set_back_color(white);

  double percent = std::floor(100.0 * fraction + 0.5);
  if (!border_case && percent == 0) {
    percent = 1;
  } else if (!border_case && percent == 100) {
    percent = 99;
  }
  const QString text = QString::number(percent, 'f', 0) + "%";

  const QSize label = pic.text_size(text);
  const int x = static_cast<int>(round_half_even(pic.width() / 2.0 - label.width() / 2.0));
  const int y = static_cast<int>(round_half_even(pic.height() / 2.0 - label.height() / 2.0));
  pic.set_draw_mode(PictureBox::kCopyPen);
  pic.fill_rect(x, y, x + label.width(), y + label.height(), pic.back_color());
  pic.print(x, y, text);

  // Not-xor: blue over white stays blue, blue over the blue text turns white, and white
  // leaves everything as it is.
  pic.set_draw_mode(PictureBox::kNotXorPen);
  if (fraction > 0) {
    // Past the right edge the box clips the bar anyway.
    const double right = std::min(pic.width() * double{fraction}, static_cast<double>(pic.width()));
    pic.fill_rect(0, 0, static_cast<int>(round_half_even(right)), pic.height(), pic.fore_color());
  } else {
    pic.fill_rect(0, 0, pic.width(), pic.height(), pic.back_color());
  }
  pic.repaint();
}

}  // namespace museload
