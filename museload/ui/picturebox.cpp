/*
 * Drawing goes into a kept image, and painting the widget copies that image inside the sunken
 * border. Both reach it through area(), which creates or resizes it on demand, so no set-up call
 * is needed. The drawing calls schedule no repaint, so the caller has to ask for one.
 */
#include "picturebox.h"

#include <qdrawutil.h>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

namespace museload {

namespace {

QPainter::CompositionMode composition(PictureBox::DrawMode mode) {
  return mode == PictureBox::kNotXorPen ? QPainter::RasterOp_NotSourceXorDestination
                                        : QPainter::CompositionMode_Source;
}

}  // namespace

PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent),
      fore_(palette().color(QPalette::Text)),
      back_(palette().color(QPalette::Base)) {}

void PictureBox::set_picture(const QPixmap& picture) {
  QPainter painter(&area());
  painter.drawPixmap(0, 0, picture);
}

void PictureBox::set_back_color(const QColor& color) {
  back_ = color;
  area().fill(back_);
}

void PictureBox::fill_rect(int x1, int y1, int x2, int y2, const QColor& color) {
  QPainter painter(&area());
  painter.setCompositionMode(composition(mode_));
  // QRect includes its second corner, hence the -1: (0, 0) to (10, 5) fills x 0 to 9 and y 0 to 4.
  painter.fillRect(QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1)).normalized(), QColor(color.rgb()));
}

QSize PictureBox::text_size(const QString& text) const {
  const QFontMetrics metrics(font(), &area());
  return QSize(metrics.horizontalAdvance(text), metrics.height());
}

void PictureBox::print(int x, int y, const QString& text) {
  QPainter painter(&area());
  painter.setFont(font());
  painter.setPen(fore_);
  // drawText takes the baseline, so the ascent is added to put the text's top at y.
  painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  qDrawWinPanel(&painter, rect(), palette(), true);
  painter.drawImage(kBorder, kBorder, area());
}

QImage& PictureBox::area() const {
  // At least 1 x 1, since a painter cannot work on an empty image.
  const QSize wanted = (size() - QSize(2 * kBorder, 2 * kBorder)).expandedTo(QSize(1, 1));
  if (drawing_.size() != wanted) {
    QImage resized(wanted, QImage::Format_RGB32);
    // Text in the drawing takes the screen's size for the box's font.
    resized.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    resized.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    resized.fill(back_);
    // A grown area shows the background beyond the old drawing; a shrunk one crops it.
    QPainter(&resized).drawImage(0, 0, drawing_);
    drawing_ = resized;
  }
  return drawing_;
}

}  // namespace museload
