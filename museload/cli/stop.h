// Stopping a command between two steps. While a StopSignals exists, SIGINT, SIGTERM and SIGHUP
// do not end the program: they ask the running command to stop where it can leave the board
// between two bytes or two register writes, tell how far it got and end normally, so the
// platform still writes what it keeps (the board's state, the report, the capture).
#pragma once

#include <string>

namespace museload::cli {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The signal that asked to stop, or 0.
  static int caught();
};

// "Ctrl+C", "SIGTERM", "SIGHUP": the signal as the user knows it.
std::string signal_name(int signal);

// The exit status after `signal`, as shells report a program it ended: 128 + its number.
inline int exit_status_after(int signal) {
  return 128 + signal;
}

}  // namespace museload::cli
