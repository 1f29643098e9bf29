// The two calls of the BIOS printer service that the probes and the presence check make.
#pragma once

#include <cstdint>

namespace bustap {

// The BIOS printer status byte of printer 0 to 2; the BIOS table is not consulted first.
uint8_t BiosPortStatus(unsigned printer);

// Whether the BIOS table lists printer 0 to 2; a listed port is initialised by the BIOS on
// the way, whatever status the BIOS then reports.
bool BiosPortInit(unsigned printer);

}  // namespace bustap
