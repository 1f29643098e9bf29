#include "filelistbox.h"

#include <QDir>
#include <QKeyEvent>

namespace museload {

FileListBox::FileListBox(const QString& pattern, QWidget* parent)
    : QListWidget(parent), path_(QDir::currentPath()) {
  // It scrolls up and down only, as the old toolkit's file list box did: a name wider than
  // the box is cut at its edge, where a horizontal bar would take a row's room and come and
  // go with the widths the list has measured.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  addItems(QDir(path_).entryList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase));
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
