// The real-port machine: port I/O on the system's parallel ports through libieee1284, and
// the BIOS printer service emulated from them. Its Backend builds it on the running system;
// start() and stop() build it on any system and take it down.
#pragma once

#include <string>
#include <variant>

#include "pcport/pcport.h"
#include "pcport/settings.h"
#include "src/backends.h"
#include "system.h"

namespace pcport::hw {

// Starts on the running system; stops with stop(); has no summary (a real board's counters
// cannot be read from the PC); lists the system's parallel ports.
extern const Backend backend;

// Finds the ports, applies PCPORT_MAP, then opens and claims every mapped port, so that no
// refusal can come after a write has gone out. Takes down the machine built before. Returns
// the error text naming the port, what went wrong and the fix; nothing is opened then.
Built start(const Settings& settings, const System& system);

// Releases and closes the ports, their lines left as they are.
void stop();

}  // namespace pcport::hw
