// A file list box: the names of the files in one directory that match a pattern, without
// regard to case, sorted by name. The directory is the current one when the box is made.
#pragma once

#include <QListWidget>
#include <QString>
#include <functional>

namespace museload {

class FileListBox : public QListWidget {
 public:
  FileListBox(const QString& pattern, QWidget* parent);

  // The directory whose files the box shows, as an absolute path.
  const QString& path() const { return path_; }

  // Runs when Enter is pressed on an entry, as a double-click on it would.
  std::function<void()> on_enter;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString path_;
};

}  // namespace museload
