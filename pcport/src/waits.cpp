#include "waits.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "pcport/ending.h"

namespace pcport {
namespace waits {
namespace {

std::atomic<bool> ended_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Readable from the first end on, for good: every wait, on any thread, polls it.
const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

// Polls `fd` for `events` beside the wake, for `timeout` (ppoll's; null: for good). True
// when `fd` is ready or the time is up, false once the waits are ended.
bool poll_with_wake(int fd, short events, const timespec* timeout) {
  for (;;) {
    if (ended_flag.load()) return false;
    pollfd fds[2] = {{.fd = fd, .events = events, .revents = 0},
                     {.fd = wake, .events = POLLIN, .revents = 0}};
    const int n = ::ppoll(fd >= 0 ? fds : fds + 1, fd >= 0 ? 2 : 1, timeout, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fd >= 0 && fds[0].revents != 0) || n == 0) return !ended_flag.load();
    if (fds[1].revents != 0) return false;
  }
}

}  // namespace

bool ended() {
  return ended_flag.load();
}

bool until_writable(int fd) {
  return poll_with_wake(fd, POLLOUT, nullptr);
}

bool sleep_until(std::chrono::steady_clock::time_point when) {
  for (;;) {
    const auto left = when - std::chrono::steady_clock::now();
    if (left <= left.zero()) return !ended_flag.load();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{.tv_sec = static_cast<time_t>(ns / 1'000'000'000),
                           .tv_nsec = static_cast<long>(ns % 1'000'000'000)};
    if (!poll_with_wake(-1, 0, &timeout)) return false;
  }
}

}  // namespace waits

void end_waits() {
  waits::ended_flag.store(true);
  const uint64_t one = 1;
  if (waits::wake >= 0) [[maybe_unused]]
    auto written = ::write(waits::wake, &one, sizeof one);
}

}  // namespace pcport
