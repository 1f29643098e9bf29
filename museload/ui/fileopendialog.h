// The standard file-open dialog: a title, a filter list written as description and pattern
// pairs separated by "|" ("Files (*.mp3)|*.mp3|All Files (*.*)|*.*", the first entry
// selected), and a proposed file name. Tests put their own dialog in its place.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace museload {

struct FileOpenRequest {
  QString title;
  QString filter;
  QString file_name;
};

// The full path of the chosen file, or nothing when the user cancelled.
using FileOpenDialog = std::function<std::optional<QString>(QWidget*, const FileOpenRequest&)>;

std::optional<QString> show_open(QWidget* parent, const FileOpenRequest& request);
void set_file_open_dialog(FileOpenDialog dialog);

// The filter list in the toolkit's form, one entry per pair: the description stays as
// written and the pattern follows in parentheses, "*.*" becoming "*" so that names without a
// dot match too.
QStringList name_filters(const QString& filter);

// The toolkit's own dialog, which show_open() uses unless a test replaced it.
std::optional<QString> standard_file_open(QWidget* parent, const FileOpenRequest& request);

}  // namespace museload
