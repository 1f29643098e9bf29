// A failure the user has to act on, told in a message box and on the standard error stream.
#pragma once

#include <string>

class QWidget;

namespace museload {

void report_failure(QWidget* parent, const std::string& what);

// The platform is stopping the program for `reason`, which it has written to stderr: the
// same text in a message box over the active window, which takes the user's click even in
// the middle of a transfer. Nothing without a running application.
void report_stop(const std::string& reason);

}  // namespace museload
