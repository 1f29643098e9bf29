#include "backends.h"

#include <cstdlib>
#include <utility>

#include "ftdi/machine.h"
#include "hw/machine.h"
#include "sim/machine.h"

namespace pcport {
namespace {

// Every machine libpcport can stand on, one row each: a new machine is a folder that
// defines its Backend, and a row here.
constexpr std::pair<MachineKind, const Backend*> kBackends[] = {
    {MachineKind::sim, &sim::backend},
    {MachineKind::hw, &hw::backend},
    {MachineKind::ftdi, &ftdi::backend},
};

}  // namespace

const Backend& backend(MachineKind kind) {
  for (const auto& [row_kind, row] : kBackends) {
    if (row_kind == kind) return *row;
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
