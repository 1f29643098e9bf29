// A file list box: the names of the files in one directory that match a pattern, without
// regard to case, sorted by name, kept up to date as files come and go. The directory is the
// current one when the box is made. Each entry shows its name on one line (a control
// character as the replacement character), the whole of it in its tooltip.
#pragma once

#include <QFileSystemWatcher>
#include <QListWidget>
#include <QString>
#include <functional>

namespace museload {

class FileListBox : public QListWidget {
 public:
  FileListBox(const QString& pattern, QWidget* parent);

  // The directory whose files the box shows, as an absolute path.
  const QString& path() const { return path_; }

  // The file name an entry stands for, as it is in the directory.
  static QString file_name(const QListWidgetItem& entry);

  // Runs when Enter is pressed on an entry, as a double-click on it would.
  std::function<void()> on_enter;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill();

  QString path_;
  QString pattern_;
  QFileSystemWatcher watcher_;
};

}  // namespace museload
