// The simulated PC: three parallel ports, the BIOS printer service, and the board on one
// port. make_sim_machine() (backends.h) builds it; these reach what it holds.
#pragma once

#include "board.h"
#include "pcport/sim.h"

namespace pcport::sim {

Board* machine_board();  // nullptr when no board is plugged in
const Clock& machine_clock();
Summary machine_summary();  // zeros without a board

// Unplugs the board, which writes what is left of its capture.
void stop_machine();

}  // namespace pcport::sim
