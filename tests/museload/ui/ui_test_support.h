// Small helpers of the window tests.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <ostream>
#include <utility>

// Strings show as text in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace museload::testing {

// Waits, by a generous number of short polls that keep the events going, until `done` holds.
inline bool eventually(const std::function<bool()>& done) {
  for (int poll = 0; poll < 2000 && !done(); ++poll) QTest::qWait(5);
  return done();
}

// Handles every event queued so far, posted ones among them: a zero timer started now fires
// only once the events before it have been handled, so nothing queued before is still to come.
inline void until_queue_idle() {
  bool idle = false;
  QTimer::singleShot(0, [&idle] { idle = true; });
  while (!idle) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A palette as a dark desktop theme gives it: light text on dark grounds.
inline QPalette dark_palette() {
  QPalette dark(QColor(0x40, 0x40, 0x40), QColor(0x30, 0x30, 0x30));
  for (QPalette::ColorRole text : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    dark.setColor(text, QColor(0xE0, 0xE0, 0xE0));
  dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
  return dark;
}

// While it exists the application has the dark palette.
struct DarkDesktop {
  DarkDesktop() : saved(QApplication::palette()) { QApplication::setPalette(dark_palette()); }
  ~DarkDesktop() { QApplication::setPalette(saved); }
  QPalette saved;
};

// The darkest and the lightest grey of the pixels of `image` in `area`: text that can be
// read stands apart from its ground.
inline std::pair<int, int> grey_range(const QImage& image, QRect area) {
  int darkest = 255, lightest = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const int grey = qGray(image.pixel(x, y));
      darkest = std::min(darkest, grey);
      lightest = std::max(lightest, grey);
    }
  }
  return {darkest, lightest};
}

inline void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

inline QByteArray read_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

template <typename Control>
Control* control(QWidget& window, const char* name) {
  return window.findChild<Control*>(name);
}

}  // namespace museload::testing
