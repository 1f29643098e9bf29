// Loop-back probes of one port: its data register is set to 0xFF and then to 0x00, and the
// BIOS I/O-error flag of the paired printer number must follow (clear, then set).
#pragma once

#include <cstdint>

namespace bustap {

// One data register and the BIOS printer number asked about it; fixed, never BusPort.
struct ProbePair {
  uint16_t data_register;
  unsigned printer;
};

// Leaves the data register at 0xFF whether it passes or not.
bool ConnectionProbe(const ProbePair& pair);

// Leaves the data register at 0x00 when it passes and at 0xFF when it fails.
bool CheckProbe(const ProbePair& pair);

}  // namespace bustap
