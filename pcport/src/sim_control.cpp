// The test and tool controls of sim.h, over the session, the trace and the simulated machine.
#include <string>

#include "backends.h"
#include "pcport/sim.h"
#include "session.h"
#include "sim/machine.h"
#include "trace.h"

namespace pcport {

std::string summary_text(const Summary& s) {
  const std::pair<const char*, uint64_t> lines[] = {
      {"bytes_received", s.bytes_received},
      {"frames", s.frames},
      {"sync_losses", s.sync_losses},
      {"bad_frames", s.bad_frames},
      {"overruns", s.overruns},
      {"underruns", s.underruns},
      {"partial_bytes", s.partial_bytes},
      {"bus_acked", s.bus_acked},
      {"bus_not_acked", s.bus_not_acked},
      {"request_drops", s.request_drops},
      {"config_writes", s.config_writes},
      {"buffered", s.buffered},
  };
  std::string text;
  for (const auto& [name, value] : lines) {
    text += name;
    text += ' ';
    text += std::to_string(value);
    text += '\n';
  }
  return text;
}

namespace sim {

void reset(const Settings& settings) {
  trace::memory_take();
  session::start(settings);
}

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

}  // namespace sim
}  // namespace pcport
