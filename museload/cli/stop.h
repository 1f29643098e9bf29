// How the commands that stop between two steps (send, init) name the signal that stopped
// them; the signals themselves are caught by the core's stop_signals.
#pragma once

#include <string>

namespace museload::cli {

// "Ctrl+C", "SIGTERM", "SIGHUP": the signal as the user knows it.
std::string signal_name(int signal);

}  // namespace museload::cli
