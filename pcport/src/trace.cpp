#include "trace.h"

#include <cstdio>

#include "fail.h"

namespace pcport::trace {
namespace {

const Machine* inner = nullptr;
std::FILE* file = nullptr;
bool memory_on = false;
TraceLines memory;

template <typename... Args>
void record(const char* format, Args... args) {
  char line[32];
  int length = std::snprintf(line, sizeof line, format, args...);
  if (file != nullptr) {
    std::fwrite(line, 1, static_cast<size_t>(length), file);
    std::fputc('\n', file);
  }
  if (memory_on) memory.emplace_back(line, static_cast<size_t>(length));
}

void traced_write(uint16_t address, uint8_t value) {
  record("W %04X %02X", address, value);
  inner->write(address, value);
}

uint8_t traced_read(uint16_t address) {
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

const Machine tracing = {traced_write, traced_read, traced_bios_status, traced_bios_init,
                         traced_bios_table};

// Until the first machine is routed, `active` stays the boot machine that chooses it.
void reroute() {
  if (inner != nullptr) active = (file != nullptr || memory_on) ? &tracing : inner;
}

}  // namespace

void route(const Machine* machine) {
  inner = machine;
  reroute();
}

std::string to_file(const std::string& path) {
  if (file != nullptr) std::fclose(file);
  file = nullptr;
  if (!path.empty()) {
    file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
      reroute();
      return cannot_open("PCPORT_TRACE", path, "appending");
    }
    static char buffer[1 << 16];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  }
  reroute();
  return {};
}

void memory_begin() {
  memory.clear();
  memory_on = true;
  reroute();
}

TraceLines memory_take() {
  memory_on = false;
  reroute();
  return std::move(memory);
}

}  // namespace pcport::trace
