#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace museload {

namespace {

volatile sig_atomic_t caught = 0;
int wake[2] = {-1, -1};  // written once by the handler, read by whoever watches

// Only what a handler may do: note the signal, wake the watcher.
void on_stop(int signal) {
  if (caught != 0) return;
  caught = signal;
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake[1], &byte, 1);
  errno = saved;
}

}  // namespace

void catch_stop_signals() {
  if (wake[0] < 0 && ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  // A system call the signal breaks goes on: only the flag tells the program to stop.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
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
