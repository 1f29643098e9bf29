/*
 * Keeps one replaceable file-open function in a variable of this file, through which show_open()
 * sends each request. Unless another was set, that is standard_file_open(), which runs a modal
 * toolkit dialog with the filters name_filters() has rewritten.
 */
#include "fileopendialog.h"

#include <QFileDialog>

namespace museload {

namespace {

FileOpenDialog current = standard_file_open;

}  // namespace

std::optional<QString> show_open(QWidget* parent, const FileOpenRequest& request) {
  return current(parent, request);
}

void set_file_open_dialog(FileOpenDialog dialog) {
  // An empty function brings the standard dialog back, so show_open() does not call an empty one.
  current = dialog ? std::move(dialog) : FileOpenDialog(standard_file_open);
}

QStringList name_filters(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList filters;
  // "Files (*.mp3)|*.mp3|All Files (*.*)|*.*" gives "Files (*.mp3) (*.mp3)" and "All Files (*.*)
  // (*)". A last description without a pattern is dropped, and an empty filter gives an empty
  // list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      if (pattern.trimmed() == "*.*") pattern = "*";
    }
    filters << parts[i] + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

std::optional<QString> standard_file_open(QWidget* parent, const FileOpenRequest& request) {
  QFileDialog dialog(parent, request.title);
  // The descriptions carry their patterns already; the patterns added for the toolkit stay
  // out of sight.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = name_filters(request.filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
  if (!request.file_name.isEmpty()) dialog.selectFile(request.file_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

}  // namespace museload
