// The test and tool controls of sim.h, over the session, the trace and the simulated machine.
#include "backends.h"
#include "machine.h"
#include "pcport/sim.h"
#include "session.h"
#include "trace.h"

namespace pcport::sim {

void reset(const Settings& settings) {
  trace::memory_take();
  session::start(settings);
}

void use_null_machine() {
  stop_machine();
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

uint8_t board_register(uint8_t index) {
  const Board* board = machine_board();
  return board != nullptr ? board->reg(index) : 0;
}

uint64_t now_us() {
  return machine_clock().now_us();
}

void flush_capture() {
  if (Board* board = machine_board()) board->flush_capture();
}

}  // namespace pcport::sim
