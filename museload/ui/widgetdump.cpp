/*
 * Prints a text report of the visible windows and their named controls each time SIGUSR1 arrives.
 * The signal handler does no more than put a byte into a pipe; a notifier on the pipe's other end
 * has the event loop call write_dump, where the toolkit can be used freely. The report is built in
 * one string, with one line for each window, control and list row, between a "dump N" and an "end
 * N" line, so that a reader knows when it is complete.
 */
#include "widgetdump.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>

#include "picturebox.h"

namespace museload {

namespace {

// The handler only wakes the event loop, which writes the dump between two events.
int wake[2] = {-1, -1};

// Only async-signal-safe calls may stand here, and write() is one; the toolkit and stdio are not.
// When the pipe is full the byte is dropped, which does no harm: the bytes already in it wake the
// loop.
void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
}

// Backslashes are doubled first; in the other order the backslash of a freshly written "\n" would
// be doubled too, and a line break could not be told from a typed backslash and n.
QString one_line(QString text) {
  return text.replace('\\', "\\\\").replace('\n', "\\n");
}

QString place(const QWidget* widget, QRect at) {
  const QPoint global = widget->mapToGlobal(at.topLeft());
  return QString("x=%1 y=%2 w=%3 h=%4")
      .arg(global.x())
      .arg(global.y())
      .arg(at.width())
      .arg(at.height());
}

// How far the progress bar reaches: drawn columns of the drawing's top row, which its text
// never touches.
QString bar_reach(const PictureBox& box) {
  const QImage& drawing = box.drawing();
  int filled = 0;
  for (int x = 0; x < drawing.width(); ++x) {
    if (drawing.pixelColor(x, 0) == box.fore_color()) ++filled;
  }
  return QString(" bar=%1/%2").arg(filled).arg(drawing.width());
}

// name class x= y= w= h= enabled= focus= [checked=] [bar=] text=..., where text is a
// window's title, a message box's message, a control's caption
void write_widget(QTextStream& out, const QWidget* widget) {
  QString text;
  if (widget->isWindow()) text = widget->windowTitle();
  // A later match replaces an earlier text: a message box is a window too, and its message wins
  // over its title.
  if (const auto* box = qobject_cast<const QMessageBox*>(widget)) text = box->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
  if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) text = frame->title();
  out << widget->objectName() << ' ' << widget->metaObject()->className() << ' '
      << place(widget, widget->rect()) << " enabled=" << widget->isEnabled()
      << " focus=" << widget->hasFocus();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    if (button->isCheckable()) out << " checked=" << button->isChecked();
  }
  if (const auto* box = dynamic_cast<const PictureBox*>(widget)) out << bar_reach(*box);
  out << " text=" << one_line(text) << '\n';
  if (const auto* list = qobject_cast<const QListWidget*>(widget)) {
    for (int row = 0; row < list->count(); ++row) {
      const QListWidgetItem* item = list->item(row);
      // Item rectangles are relative to the list's viewport, not to the list with its frame, so
      // the viewport maps them to the screen.
      out << widget->objectName() << '[' << row << "] item "
          << place(list->viewport(), list->visualItemRect(item))
          << " selected=" << item->isSelected() << " text=" << one_line(item->text()) << '\n';
    }
  }
}

void write_dump() {
  static int number = 0;
  char bytes[64];
  // Empties the pipe, or the notifier would fire again at once. Signals that came in before this
  // point share one dump; the read end does not block, so the loop stops when nothing is left.
  while (read(wake[0], bytes, sizeof bytes) > 0) {
  }
  QString dump;
  QTextStream out(&dump);
  ++number;
  out << "dump " << number << '\n';
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    out << "screen w=" << screen->geometry().width() << " h=" << screen->geometry().height()
        << '\n';
  }
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    write_widget(out, window);
    for (const QWidget* child : window->findChildren<QWidget*>()) {
      // Controls only: the toolkit's own parts are named "qt_...", other windows come by
      // themselves.
      if (child->window() != window || !child->isVisibleTo(window)) continue;
      if (child->objectName().isEmpty() || child->objectName().startsWith("qt_")) continue;
      write_widget(out, child);
    }
  }
  out << "end " << number << '\n';
  out.flush();
  std::fputs(dump.toLocal8Bit().constData(), stdout);
  // Standard output into a pipe or file is buffered in blocks; without the flush a reader could
  // wait for a dump already made.
  std::fflush(stdout);
}

}  // namespace

void install_widget_dump() {
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(wake[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, write_dump);
  // Comes last because the handler writes to the pipe made above; without a pipe the signal keeps
  // the action it had.
  std::signal(SIGUSR1, on_signal);
}

}  // namespace museload
