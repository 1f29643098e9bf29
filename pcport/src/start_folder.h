// The folder the program stood in when the platform was loaded, which for a program linked
// with it is the folder it was started in. A file name from the environment that is not
// absolute is taken from there, even after the program has moved on (MUSELOAD moves into its
// own folder at start, before its first port access).
#pragma once

#include <string>

namespace pcport {

// `path` itself when it is absolute or the start folder is unknown (it was removed, or its
// name cannot be had), else the start folder followed by `path`.
std::string from_start_folder(const std::string& path);

}  // namespace pcport
