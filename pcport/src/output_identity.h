// The files the settings name for writing, told apart as files: two names that reach one
// file through links or another folder are one output.
#pragma once

#include <optional>
#include <string>

#include "pcport/settings.h"

namespace pcport::output {

// Why the start is refused when two settings name one file, or one names the new file that
// another's saving makes (one line naming both), or nothing. Devices, pipes and sockets may
// be shared: /dev/null takes any number of outputs.
std::optional<std::string> shared_file(const Settings& settings);

// Why the start is refused when a setting names a file this program runs from (the program
// itself or a library it has loaded), which writing it would destroy under the program.
std::optional<std::string> running_file(const Settings& settings);

// The file `fd` is among those the settings name for writing, in words: "the capture file
// (PCPORT_CAPTURE)"; empty when it is none of them, or no regular file.
std::string written_by(const Settings& settings, int fd);

}  // namespace pcport::output
