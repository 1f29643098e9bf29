#include "start_folder.h"

#include <unistd.h>

#include <climits>

namespace pcport {
namespace {

std::string current_folder() {
  char name[PATH_MAX];
  return ::getcwd(name, sizeof name) != nullptr ? std::string(name) : std::string();
}

// Taken when the library is loaded, before the program's main() for a program linked with it.
const std::string start_folder = current_folder();

}  // namespace

std::string from_start_folder(const std::string& path) {
  if (path.empty() || path.front() == '/' || start_folder.empty()) return path;
  return (start_folder == "/" ? "" : start_folder) + "/" + path;
}

}  // namespace pcport
