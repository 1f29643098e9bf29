/*
 * Prints one line and leaves through std::exit, so atexit handlers still run.
 */
#include "fail.h"

#include <cstdio>
#include <cstdlib>

namespace pcport {

void fail(std::string_view message) {
  // The explicit length is needed because a string_view may lack a terminating null.
  std::fprintf(stderr, "pcport: %.*s\n", static_cast<int>(message.size()), message.data());
  std::exit(2);
}

}  // namespace pcport
