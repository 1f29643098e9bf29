// The simulated PC: three parallel ports, the BIOS printer service, and the board on one
// port. Its Backend builds it; these reach what it holds.
#pragma once

#include "board.h"
#include "pcport/sim.h"
#include "src/backends.h"

namespace pcport::sim {

// Starts with the board's files (board_files.h); stops by unplugging the board; counts what
// the board counted; lists nothing, as it stands on nothing of this computer.
extern const Backend backend;

Board* machine_board();  // nullptr when no board is plugged in
const Clock& machine_clock();
Summary machine_summary();  // zeros without a board

// Unplugs the board, which writes what is left of its capture.
void stop_machine();

// At realtime pace: waits until the board has played what it holds (board.h).
void machine_play_out();

}  // namespace pcport::sim
