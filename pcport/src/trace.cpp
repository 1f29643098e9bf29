/*
 * Puts a recording layer between callers and the machine in `inner`: each traced call is passed on
 * and leaves one short text line in a file, in memory, or in both. `active` points at one of two
 * constant function tables while a trace is on and straight at `inner` otherwise, so untraced
 * calls skip this code. Whatever changes a sink or the machine must call reroute() afterwards.
 */
#include "trace.h"

#include <cstdio>

namespace pcport::trace {
namespace {

const Machine* inner = nullptr;
std::unique_ptr<output::File> file;
bool memory_on = false;
TraceLines memory;

// Once: the trace goes on failing at every operation after.
void tell_failure() {
  if (file->told()) return;
  file->tell(file->named() + "writing the trace file failed (" + file->why() +
             "); the trace stops here: " + file->advice());
}

template <typename... Args>
void record(const char* format, Args... args) {
  char line[32];
  // The length the text needed, not what fitted: a format must stay within 31 characters, as the
  // newline below overwrites the terminating null.
  const auto length = static_cast<size_t>(std::snprintf(line, sizeof line, format, args...));
  // Memory lines carry no newline; file lines do.
  if (memory_on) memory.emplace_back(line, length);
  line[length] = '\n';
  if (file != nullptr && !file->write(line, length + 1)) tell_failure();
}

void traced_write(uint16_t address, uint8_t value) {
  record("W %04X %02X", address, value);
  inner->write(address, value);
}

uint8_t traced_read(uint16_t address) {
  // The machine goes first, because the line records the value it returned.
  uint8_t value = inner->read(address);
  record("R %04X %02X", address, value);
  return value;
}

uint8_t traced_bios_status(unsigned printer) {
  uint8_t status = inner->bios_status(printer);
  record("BS %u %02X", printer, status);
  return status;
}

uint8_t traced_bios_init(unsigned printer) {
  uint8_t status = inner->bios_init(printer);
  record("BI %u %02X", printer, status);
  return status;
}

uint16_t traced_bios_table(unsigned printer) {
  uint16_t word = inner->bios_table(printer);
  record("BT %u %04X", printer, word);
  return word;
}

// "S 0378 256 200": a stream offered 256 bytes, of which 200 went out.
size_t traced_stream(uint16_t address, const uint8_t* bytes, size_t len) {
  const size_t sent = inner->stream(address, bytes, len);
  record("S %04X %zu %zu", address, len, sent);
  return sent;
}

constexpr Machine tracing = {
    .write = traced_write,
    .read = traced_read,
    .bios_status = traced_bios_status,
    .bios_init = traced_bios_init,
    .bios_table = traced_bios_table,
};

constexpr Machine with_stream(Machine machine) {
  // `machine` is a by-value copy, so `tracing` itself keeps no stream.
  machine.stream = traced_stream;
  return machine;
}
// The same for a machine that streams: one that does not keeps offering none.
constexpr Machine tracing_streams = with_stream(tracing);

// Until the first machine is routed, `active` stays the boot machine that chooses it.
void reroute() {
  if (inner == nullptr) return;
  const Machine* traced = inner->stream ? &tracing_streams : &tracing;
  active = (file != nullptr || memory_on) ? traced : inner;
}

}  // namespace

void route(const Machine* machine) {
  // Only the pointer is kept: the machine must outlive its routing.
  inner = machine;
  reroute();
}

void to_file(std::unique_ptr<output::File> trace) {
  // Closed before it is replaced, since tell_failure() takes the name and reason from `file`.
  if (file != nullptr && !file->close()) tell_failure();
  file = std::move(trace);
  reroute();
}

void memory_begin() {
  // Drops lines of a trace never taken, and empties the moved-from list after a take.
  memory.clear();
  memory_on = true;
  reroute();
}

TraceLines memory_take() {
  memory_on = false;
  reroute();
  // `memory` is a global, so without the move the whole list would be copied.
  return std::move(memory);
}

}  // namespace pcport::trace
