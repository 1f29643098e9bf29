#include "backends.h"

#include <cstdlib>

#include "ftdi/machine.h"
#include "hw/machine.h"
#include "sim/machine.h"

namespace pcport {
namespace {

// Every machine libpcport can stand on: a new machine is a folder that defines its Backend,
// a MachineKind, and a row here; its settings, if it has any, are a group of Settings.
constexpr BackendRow kBackends[] = {
    {.kind = MachineKind::sim, .backend = &sim::backend},
    {.kind = MachineKind::hw, .backend = &hw::backend},
    {.kind = MachineKind::ftdi, .backend = &ftdi::backend},
};

}  // namespace

std::span<const BackendRow> backends() {
  return kBackends;
}

const Backend& backend(MachineKind kind) {
  for (const BackendRow& row : kBackends) {
    if (row.kind == kind) return *row.backend;
  }
  std::abort();  // every kind of the settings has a row
}

const Machine* null_machine() {
  static const Machine machine = {
      .write = [](uint16_t, uint8_t) {},
      .read = [](uint16_t) -> uint8_t { return 0xFF; },
      .bios_status = [](unsigned) -> uint8_t { return 0xFF; },
      .bios_init = [](unsigned) -> uint8_t { return 0xFF; },
      .bios_table = [](unsigned) -> uint16_t { return 0; },
  };
  return &machine;
}

}  // namespace pcport
