#include "platform_start.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "pcport/pcport.h"

namespace museload {

namespace {

int real_stderr = -1;  // while the start's words are kept
int kept = -1;         // the memory file that keeps them

// What the memory file holds, written to the real standard error too.
std::string release() {
  std::string said;
  if (real_stderr < 0) return said;
  ::dup2(real_stderr, STDERR_FILENO);
  ::close(std::exchange(real_stderr, -1));
  char text[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(kept, text, sizeof text, at);
    if (got <= 0) break;
    said.append(text, static_cast<size_t>(got));
    at += got;
  }
  ::close(std::exchange(kept, -1));
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, said.data(), said.size());
  return said;
}

}  // namespace

std::string start_platform() {
  kept = ::memfd_create("museload-start", MFD_CLOEXEC);
  real_stderr = kept >= 0 ? ::dup(STDERR_FILENO) : -1;
  if (real_stderr >= 0) ::dup2(kept, STDERR_FILENO);
  pcport::bios_table_word(0);  // the first access starts the machine
  return release();
}

void end_platform_capture() {
  release();
}

}  // namespace museload
