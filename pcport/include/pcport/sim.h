// Control of the platform for tests, benchmarks and tools: replace the machine, record the
// trace in memory, reach the simulated board. Programs never need this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcport/export.h"
#include "pcport/pcport.h"
#include "pcport/settings.h"

namespace pcport {

// What the simulated board counted.
struct Summary {
  uint64_t bytes_received = 0;  // stream bytes that entered the buffer
  uint64_t frames = 0;          // MPEG audio frames the decoder played
  uint64_t sync_losses = 0;     // times the decoder lost a confirmed frame sync
  uint64_t bad_frames = 0;      // frames not followed by a frame header where they ended
  uint64_t overruns = 0;        // bytes that arrived into a full buffer (lost)
  uint64_t underruns = 0;       // times the buffer played empty and more of the stream came
  uint64_t partial_bytes = 0;   // stream bytes cut short by a start or stop condition
  uint64_t bus_acked = 0;       // bus transactions whose address the board acknowledged
  uint64_t bus_not_acked = 0;   // bus transactions addressed elsewhere or left unanswered
  uint64_t request_drops = 0;   // times the data request fell
  uint64_t config_writes = 0;   // register writes into the chip's configuration area
  uint64_t buffered = 0;        // bytes in the buffer now
};

// The counters as text, one `name value` line each (the report file's format).
PCPORT_API std::string summary_text(const Summary& summary);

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

// The simulated board, or counters of zero when there is none.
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
