// The entries that tell which ports exist and on which one the board answers. They work on
// fixed addresses and printer numbers and leave BusPort and DelayFactor alone.
#include "bios.h"
#include "bustap.h"
#include "pcport/lpt.h"
#include "probes.h"

using namespace bustap;

namespace {

// The probe pair of a port: its data register and the printer asked about it.
ProbePair probe_pair(const pcport::LptPort& port) {
  return {port.base, port.printer};
}

}  // namespace

// Tries the ports of the LPT the code names (for 1 both places of LPT1; none for 17).
uint8_t LPTCHECKBUSTAP(uint16_t PortCode) {
  for (const pcport::LptPort& port : pcport::kLptPorts) {
    if (port.lpt == (PortCode & 0xFF) && CheckProbe(probe_pair(port))) return port.code;
  }
  return 0;
}

uint8_t LPTCONNECTION(uint16_t ProbeMask) {
  for (const pcport::LptPort& port : pcport::kLptPorts) {
    if ((ProbeMask & port.mask_bit()) && ConnectionProbe(probe_pair(port))) return port.code;
  }
  return 0;
}

uint8_t LPT_ADDRESS(void) {
  uint8_t present = 0;
  for (unsigned printer = 0; printer < 3; ++printer) {
    if (BiosPortInit(printer)) present = static_cast<uint8_t>(present | 1u << printer);
  }
  return present;
}
