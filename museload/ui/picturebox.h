// A picture box: a control with a sunken border that keeps its drawing in an image, so what
// was drawn survives every repaint. Coordinates are pixels of the drawing area inside the
// border; the box's width and height are its outer size.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QWidget>

namespace museload {

class PictureBox : public QWidget {
 public:
  // The raster operations a drawing is made with.
  enum DrawMode { kNotXorPen = 10, kCopyPen = 13 };

  static constexpr int kBorder = 2;

  explicit PictureBox(QWidget* parent);

  // A fixed picture shown at the top left of the drawing area.
  void set_picture(const QPixmap& picture);

  void set_fore_color(const QColor& color) { fore_ = color; }
  QColor fore_color() const { return fore_; }
  // Clears the whole drawing area to the new colour.
  void set_back_color(const QColor& color);
  QColor back_color() const { return back_; }
  void set_draw_mode(DrawMode mode) { mode_ = mode; }
  DrawMode draw_mode() const { return mode_; }

  // Fills the rectangle with corners (x1, y1) and (x2, y2), right and bottom edges excluded,
  // in the current drawing mode.
  void fill_rect(int x1, int y1, int x2, int y2, const QColor& color);

  // The size of `text` in the box's font, and the text itself written in the foreground
  // colour with its top left corner at (x, y).
  QSize text_size(const QString& text) const;
  void print(int x, int y, const QString& text);

  const QImage& drawing() const { return area(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The kept drawing, brought to the size of the drawing area with its content kept.
  QImage& area() const;

  mutable QImage drawing_;
  QColor fore_;
  QColor back_;
  DrawMode mode_ = kCopyPen;
};

}  // namespace museload
