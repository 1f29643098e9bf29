// The files the settings name for writing, told apart as files: two names that reach one
// file through links or another folder are one output.
#pragma once

#include <optional>
#include <string>

#include "pcport/settings.h"

namespace pcport::output {

// Why the start is refused when two settings name one file (one line naming both), or
// nothing. Devices, pipes and sockets may be shared: /dev/null takes any number of outputs.
std::optional<std::string> shared_file(const Settings& settings);

// Whether `fd` is one of the regular files the settings name for writing.
bool writes_to(const Settings& settings, int fd);

}  // namespace pcport::output
