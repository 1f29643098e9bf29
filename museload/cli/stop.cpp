#include "stop.h"

#include <signal.h>

#include <cstring>
#include <iterator>

namespace museload::cli {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int signal) {
  stop_signal = signal;
}

struct sigaction saved[std::size(kStopSignals)];

}  // namespace

StopSignals::StopSignals() {
  stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &action, &saved[i]);
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &saved[i], nullptr);
}

int StopSignals::caught() {
  return stop_signal;
}

std::string signal_name(int signal) {
  if (signal == SIGINT) return "Ctrl+C";
  return std::string("SIG") + sigabbrev_np(signal);
}

}  // namespace museload::cli
