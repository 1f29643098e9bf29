// A failure the user has to act on, told in a message box and on the standard error stream.
#pragma once

#include <string>

class QWidget;

namespace museload {

void report_failure(QWidget* parent, const std::string& what);

}  // namespace museload
