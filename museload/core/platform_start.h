// The PC under PINWEAVE started when the program starts, not at its first port access: a
// setting the platform cannot honour (a bad PCPORT_* value, a real port that cannot be had)
// then stops the program before its window shows, and what the platform says as it starts
// (whether the board's sound has an output) can be shown in the window.
#pragma once

#include <string>

namespace museload {

// Starts the machine, passing on to standard error what the platform writes meanwhile, and
// returns those lines too.
std::string start_platform();

// For the program's pcport_stopping(), which the platform calls in the middle of the start:
// standard error is the program's own again, with the platform's words written to it.
void end_platform_capture();

}  // namespace museload
