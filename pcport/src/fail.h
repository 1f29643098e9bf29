// How the platform stops on a setting it cannot honour: one line on stderr, the program's
// pcport_stopping() told (pcport/stopping.h), exit status 2.
#pragma once

#include <string>
#include <string_view>

namespace pcport {

[[noreturn]] void fail(std::string_view message);

// The message for a file named by `variable` that fopen() refused, with errno's reason:
// PCPORT_TRACE="x/t": cannot open the file for appending (No such file or directory); ...
std::string cannot_open(std::string_view variable, const std::string& path,
                        std::string_view purpose);

}  // namespace pcport
