// The simulated machine as the suites start it, and the trace of what a test body does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "pcport/lpt.h"
#include "pcport/settings.h"
#include "pcport/sim.h"

namespace support {

using Lines = pcport::TraceLines;

// A machine at instant pace, whose board takes every byte at once, with the board on
// `board_port` (0: no board anywhere) and the BIOS table `bios`.
inline pcport::Settings instant_machine(uint16_t board_port = pcport::kPort378,
                                        std::array<uint16_t, 3> bios = pcport::Settings{}.bios) {
  pcport::Settings settings;
  settings.sim.pace = pcport::Pace::instant;
  settings.sim.board_port = board_port;
  settings.bios = bios;
  return settings;
}

// The platform operations `body` makes, one trace line each.
inline Lines traced(const std::function<void()>& body) {
  pcport::sim::trace_begin();
  body();
  return pcport::sim::trace_take();
}

}  // namespace support
