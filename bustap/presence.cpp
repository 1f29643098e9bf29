// The entries that tell which ports exist and on which one the board answers. They work on
// fixed addresses and printer numbers and leave BusPort and DelayFactor alone.
#include "bios.h"
#include "bustap.h"
#include "pcport/lpt.h"
#include "probes.h"

namespace bustap {
namespace {

// The probe pairs in search order: the port code that owns each (the code LPTCHECKBUSTAP
// takes; LPTCONNECTION's mask bit is 1 << (owner - 1)) and the code reported when it passes.
struct Candidate {
  uint8_t owner;
  ProbePair pair;
  uint8_t found;
};

constexpr Candidate kCandidates[] = {
    {1, {pcport::kPort378, 0}, 1},
    {1, {pcport::kPort3BC, 0}, 17},
    {2, {pcport::kPort278, 1}, 2},
    {3, {pcport::kPort3BC, 2}, 3},
};

}  // namespace
}  // namespace bustap

using namespace bustap;

uint8_t LPTCHECKBUSTAP(uint16_t PortCode) {
  for (const Candidate& candidate : kCandidates) {
    if (candidate.owner == (PortCode & 0xFF) && CheckProbe(candidate.pair)) return candidate.found;
  }
  return 0;
}

uint8_t LPTCONNECTION(uint16_t ProbeMask) {
  for (const Candidate& candidate : kCandidates) {
    const bool asked = (ProbeMask >> (candidate.owner - 1)) & 1;
    if (asked && ConnectionProbe(candidate.pair)) return candidate.found;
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
