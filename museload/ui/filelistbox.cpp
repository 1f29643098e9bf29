#include "filelistbox.h"

#include <QDir>

namespace museload {

FileListBox::FileListBox(const QString& pattern, QWidget* parent)
    : QListWidget(parent), path_(QDir::currentPath()) {
  addItems(QDir(path_).entryList({pattern}, QDir::Files, QDir::Name | QDir::IgnoreCase));
}

}  // namespace museload
