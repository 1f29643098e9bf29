// The FTDI machine: the board's cable on an FT232H or FT2232H in MPSSE mode, standing in for
// one parallel port. Its Backend builds it on libftdi1; start() builds it on any library
// table, stop() takes it down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "library.h"
#include "pcport/pcport.h"
#include "pcport/settings.h"
#include "src/backends.h"

namespace pcport::ftdi {

// Starts on libftdi1 (kLibraryName, loaded then); stops with stop(); has no summary (a real
// board's counters cannot be read from the PC); lists the adapters plugged in.
extern const Backend backend;

// Finds the adapter PCPORT_FTDI names, opens it and sets up MPSSE with both lines high, so
// that no refusal comes after a line has moved. Takes down the machine built before.
Built start(const Settings& settings, const Library& lib);

// Sends what is queued, releases the adapter and closes it, its lines left as they are.
void stop();

// Streams `bytes` to the board through the adapter, each byte once the data request is up;
// returns how many the adapter sent (fewer when the request stays down, see machine.cpp).
size_t stream(uint16_t address, const uint8_t* bytes, size_t len);

}  // namespace pcport::ftdi
