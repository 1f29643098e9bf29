#include "fail.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pcport/printable.h"

namespace pcport {

void fail(std::string_view message) {
  std::fprintf(stderr, "pcport: %.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(2);
}

std::string cannot_open(std::string_view variable, const std::string& path,
                        std::string_view purpose) {
  return std::string(variable) + "=\"" + printable(path) + "\": cannot open the file for " +
         std::string(purpose) + " (" + std::strerror(errno) +
         "); give a file in a directory that exists and is writable";
}

}  // namespace pcport
