#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "pcport/ending.h"

namespace museload {

namespace {

volatile sig_atomic_t caught = 0;
int wake[2] = {-1, -1};  // written once by the handler, read by whoever watches

// Only what a handler may do: note the signal, wake the watcher, and end the platform's
// waits (a write to an output whose reader stopped reading, the board's play-out at exit).
void on_stop(int signal) {
  const int saved = errno;
  pcport::end_waits();
  if (caught == 0) {
    caught = signal;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake[1], &byte, 1);
  }
  errno = saved;
}

// A stop signal that came at any moment, even in the board's play-out at exit, makes the exit
// status 128 + the signal. Registered before the platform's own exit handler (at its first
// port access), it runs after that one, once the files are written.
void exit_as_stopped() {
  if (caught == 0) return;
  std::fflush(nullptr);
  std::_Exit(stop_status());
}

}  // namespace

void catch_stop_signals() {
  if (wake[0] < 0) {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    std::atexit(exit_as_stopped);
  }
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a system call the signal breaks (a write that waits for a reader) ends,
  // failed, rather than waiting on for good.
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal the program was started with ignored (nohup, a script's background job) stays
    // ignored.
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

int stop_signal() {
  return caught;
}

int stop_status() {
  return 128 + caught;
}

int stop_signal_fd() {
  return wake[0];
}

}  // namespace museload
