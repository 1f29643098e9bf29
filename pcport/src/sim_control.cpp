// The test and tool controls of sim.h, over the session, the trace and the simulated machine.
#include <string>

#include "backends.h"
#include "pcport/sim.h"
#include "session.h"
#include "sim/machine.h"
#include "trace.h"

namespace pcport::sim {

// The memory trace is taken and its lines dropped before the session replaces the machine.
void reset(const Settings& settings) {
  trace::memory_take();
  session::start(settings);
}

// The session's `started` flag is left alone, so after an earlier start ensure_started does not
// put another machine in this one's place.
void use_null_machine() {
  session::stop_machine();
  trace::route(null_machine());
}

void trace_begin() {
  trace::memory_begin();
}

TraceLines trace_take() {
  return trace::memory_take();
}

Summary summary() {
  return machine_summary();
}

// Without a board the answer is 0, the same as from a register that holds 0.
uint8_t board_register(uint8_t index) {
  const Board* board = machine_board();
  return board != nullptr ? board->reg(index) : 0;
}

uint64_t now_us() {
  return machine_clock().now_us();
}

uint64_t request_rises_at_us() {
  const Board* board = machine_board();
  return board != nullptr ? board->request_rises_at_us() : kNever;
}

void flush_capture() {
  if (Board* board = machine_board()) board->flush_capture();
}

void play_out() {
  machine_play_out();
}

}  // namespace pcport::sim
