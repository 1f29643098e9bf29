#include "filelistbox.h"

#include <QDir>
#include <QKeyEvent>

namespace museload {

namespace {

constexpr int kFileNameRole = Qt::UserRole;

QString one_line(QString name) {
  for (QChar& c : name) {
    if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
  }
  return name;
}

}  // namespace

FileListBox::FileListBox(const QString& pattern, QWidget* parent)
    : QListWidget(parent), path_(QDir::currentPath()), pattern_(pattern) {
  // It scrolls up and down only, as the old toolkit's file list box did: a name wider than
  // the box is cut at its edge, where a horizontal bar would take a row's room and come and
  // go with the widths the list has measured.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fill();
  watcher_.addPath(path_);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FileListBox::fill);
}

QString FileListBox::file_name(const QListWidgetItem& entry) {
  return entry.data(kFileNameRole).toString();
}

// The directory's files anew, the entry that was current staying current.
void FileListBox::fill() {
  const QStringList names =
      QDir(path_).entryList({pattern_}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  QStringList shown;
  for (int row = 0; row < count(); ++row) shown << file_name(*item(row));
  if (names == shown) return;
  const QString current = currentItem() != nullptr ? file_name(*currentItem()) : QString();
  clear();
  for (const QString& name : names) {
    auto* entry = new QListWidgetItem(one_line(name), this);
    entry->setData(kFileNameRole, name);
    entry->setToolTip(entry->text());
    if (name == current) setCurrentItem(entry);
  }
}

void FileListBox::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == 0 && currentItem() != nullptr &&
      on_enter) {
    on_enter();
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace museload
