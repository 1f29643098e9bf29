// Control of the platform for tests, benchmarks and tools: replace the machine, record the
// trace in memory, reach the simulated board. Programs never need this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcport/export.h"
#include "pcport/pcport.h"
#include "pcport/settings.h"
#include "pcport/summary.h"

namespace pcport {

// One line of the trace: "W 0378 FE", "R 0379 9F", "BS 0 90", "BI 1 90", "BT 2 0000".
using TraceLines = std::vector<std::string>;

namespace sim {

// Replaces the active machine by a new one built from `settings`, with the trace file and
// report file they name; the old board is unplugged first and writes its capture. Drops any
// memory trace. Used between test cases; not thread-safe, like everything here.
PCPORT_API void reset(const Settings& settings);

// A machine that does nothing per access: writes vanish, reads return 0xFF. For benchmarks.
PCPORT_API void use_null_machine();

// Starts recording every platform operation in memory (on top of any file trace).
PCPORT_API void trace_begin();
// Returns the lines recorded since trace_begin() and stops recording.
PCPORT_API TraceLines trace_take();

// What the simulated board counted, or zeros when there is none.
PCPORT_API Summary summary();
// Register `index` of the board's two-wire side (for tests of the command side).
PCPORT_API uint8_t board_register(uint8_t index);
// Microseconds of the machine's clock (virtual or wall clock, by pace).
PCPORT_API uint64_t now_us();
// When, on that clock, the board's data request will rise if no more bytes arrive;
// UINT64_MAX when it is up, when only the PC can bring it back, or with no board.
PCPORT_API uint64_t request_rises_at_us();
// Writes buffered capture bytes to the capture file now.
PCPORT_API void flush_capture();
// At realtime pace, waits until the board has played all it holds, as the end of a program
// does (pcport/ending.h); at the other paces returns at once.
PCPORT_API void play_out();

}  // namespace sim
}  // namespace pcport
