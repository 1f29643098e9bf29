/*
 * Spells SIGINT as Ctrl+C and another signal as SIG plus its abbreviation.
 */
#include "stop.h"

#include <csignal>
#include <cstring>

namespace museload::cli {

std::string signal_name(int signal) {
  if (signal == SIGINT) return "Ctrl+C";
  return std::string("SIG") + sigabbrev_np(signal);
}

}  // namespace museload::cli
