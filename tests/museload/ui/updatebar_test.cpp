// The progress bar in a box of Bar's size, with a font drawn without antialiasing so every
// pixel is pure blue or pure white.
#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "picturebox.h"
#include "updatebar.h"

namespace museload {
namespace {

constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kWhite = 0xFFFFFFFF;

QFont bar_font() {
  QFont font("MS Sans Serif");
  font.setPointSizeF(9.75);
  font.setWeight(QFont::Bold);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

// The pixels set in `image` where it differs from `ground`, cropped to their bounding box.
struct Glyphs {
  QRect box;
  QImage mask;
};

Glyphs glyphs(const QImage& image, const std::function<QRgb(int x)>& ground) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != ground(x)) box |= QRect(x, y, 1, 1);
    }
  }
  QImage mask(box.size(), QImage::Format_Mono);
  mask.fill(0);
  for (int y = 0; y < box.height(); ++y) {
    for (int x = 0; x < box.width(); ++x) {
      if (image.pixel(box.x() + x, box.y() + y) != ground(box.x() + x)) mask.setPixel(x, y, 1);
    }
  }
  return {box, mask};
}

// `text` as the toolkit draws it in the bar's font, blue on white.
QImage reference(const QString& text) {
  QImage image(200, 60, QImage::Format_RGB32);
  image.fill(kWhite);
  QPainter painter(&image);
  painter.setFont(bar_font());
  painter.setPen(QColor(kBlue));
  painter.drawText(10, 40, text);
  return image;
}

class UpdateBarTest : public ::testing::Test {
 protected:
  UpdateBarTest() {
    box.resize(333, 33);
    box.setFont(bar_font());
  }
  // How far the bar reaches along the top row, which the text never touches.
  int bar_end() const {
    const QImage& drawing = box.drawing();
    int x = 0;
    while (x < drawing.width() && drawing.pixel(x, 0) == kBlue) ++x;
    return x;
  }

  PictureBox box{nullptr};
};

struct BarCase {
  float fraction;
  std::optional<bool> border_case;
  const char* text;
  int bar_end;  // in pixels of the drawing area, which is 329 wide inside the border
};

std::string border_text(const BarCase& c) {
  return !c.border_case ? "" : *c.border_case ? "WithBorderCase" : "WithoutBorderCase";
}

void PrintTo(const BarCase& c, std::ostream* os) {
  *os << c.fraction
      << (!c.border_case   ? ""
          : *c.border_case ? " with the border case"
                           : " without it")
      << ", reads " << c.text;
}

// "At0_5WithBorderCase" for 0.5 with the border case, "AtMinus0_5..." below zero.
std::string bar_case_name(const ::testing::TestParamInfo<BarCase>& info) {
  std::ostringstream fraction;
  fraction << info.param.fraction;
  std::string name = "At";
  for (char ch : fraction.str()) name += ch == '-' ? "Minus" : ch == '.' ? "_" : std::string(1, ch);
  return name + border_text(info.param);
}

class UpdateBarCases : public UpdateBarTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(UpdateBarCases, DrawsTheBarAndTheCentredPercentage) {
  const BarCase& c = GetParam();
  if (c.border_case) {
    UpdateBar(box, c.fraction, *c.border_case);
  } else {
    UpdateBar(box, c.fraction);
  }
  const QImage& drawing = box.drawing();
  for (int y = 0; y < drawing.height(); ++y) {
    for (int x = 0; x < drawing.width(); ++x) {
      ASSERT_TRUE(drawing.pixel(x, y) == kBlue || drawing.pixel(x, y) == kWhite) << x << "," << y;
    }
  }
  const int end = bar_end();
  EXPECT_NEAR(end, c.bar_end, 1);
  // The text is blue on white and white on the bar: against the bar and the empty part, its
  // pixels are the ones that differ.
  const Glyphs shown = glyphs(drawing, [end](int x) { return x < end ? kBlue : kWhite; });
  const Glyphs expected = glyphs(reference(c.text), [](int) { return kWhite; });
  EXPECT_EQ(shown.mask, expected.mask) << "the text reads " << c.text;
  // Centred on the outer size of the box, in the coordinates of the drawing area.
  const QPointF centre = QRectF(shown.box).center();
  EXPECT_NEAR(centre.x(), 333 / 2.0, 2.5);
  EXPECT_NEAR(centre.y(), 33 / 2.0, 3.5);
}

INSTANTIATE_TEST_SUITE_P(
    Fractions, UpdateBarCases,
    ::testing::Values(BarCase{0, true, "0%", 0}, BarCase{0, false, "1%", 0},
                      BarCase{0, std::nullopt, "1%", 0}, BarCase{1, true, "100%", 329},
                      BarCase{1, false, "99%", 329}, BarCase{0.5f, true, "50%", 166},
                      BarCase{0.004f, true, "0%", 1}, BarCase{0.006f, false, "1%", 2},
                      BarCase{-0.5f, true, "-50%", 0}, BarCase{1.5f, true, "150%", 329}),
    bar_case_name);

TEST_F(UpdateBarTest, HalfwayInvertsTheTextUnderTheBar) {
  UpdateBar(box, 0.5f, true);
  const QImage& drawing = box.drawing();
  int white_on_bar = 0;
  int blue_off_bar = 0;
  const int end = bar_end();
  for (int y = 0; y < drawing.height(); ++y) {
    for (int x = 0; x < drawing.width(); ++x) {
      if (x < end && drawing.pixel(x, y) == kWhite) ++white_on_bar;
      if (x >= end && drawing.pixel(x, y) == kBlue) ++blue_off_bar;
    }
  }
  EXPECT_GT(white_on_bar, 0) << "the part of 50% under the bar turns white";
  EXPECT_GT(blue_off_bar, 0) << "the rest of it stays blue";
}

TEST_F(UpdateBarTest, EachCallStartsFromAnEmptyBox) {
  UpdateBar(box, 0.25f, true);
  UpdateBar(box, 0.26f, true);
  PictureBox fresh(nullptr);
  fresh.resize(333, 33);
  fresh.setFont(bar_font());
  UpdateBar(fresh, 0.26f, true);
  EXPECT_EQ(box.drawing(), fresh.drawing());
  EXPECT_EQ(box.draw_mode(), PictureBox::kNotXorPen);
  EXPECT_EQ(box.fore_color(), QColor(kBlue));
  EXPECT_EQ(box.back_color(), QColor(kWhite));
}

}  // namespace
}  // namespace museload
