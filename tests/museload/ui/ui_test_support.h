// Small helpers of the window tests.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>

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
