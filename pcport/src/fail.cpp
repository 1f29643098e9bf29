#include "fail.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "pcport/printable.h"
#include "pcport/stopping.h"

namespace pcport {

void fail(std::string_view message) {
  static bool stopping = false;
  const std::string reason(message);
  std::fprintf(stderr, "pcport: %s\n", reason.c_str());
  // The program may show the reason where its user looks; a stop inside its showing does
  // not ask again.
  using Hook = decltype(&pcport_stopping);
  if (!std::exchange(stopping, true)) {
    if (auto hook = reinterpret_cast<Hook>(::dlsym(RTLD_DEFAULT, "pcport_stopping"))) {
      hook(reason.c_str());
    }
  }
  std::exit(2);
}

std::string cannot_open(std::string_view variable, const std::string& path,
                        std::string_view purpose) {
  return std::string(variable) + "=\"" + printable(path) + "\": cannot open the file for " +
         std::string(purpose) + " (" + std::strerror(errno) +
         "); give a file in a directory that exists and is writable";
}

}  // namespace pcport
