#include "backends.h"

#include <array>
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

std::span<const MachineName> machine_names() {
  static const auto names = [] {
    std::array<MachineName, std::size(kBackends)> table{};
    for (size_t i = 0; i < table.size(); ++i) {
      const Backend& row = *kBackends[i].backend;
      table[i] = {.kind = kBackends[i].kind,
                  .word = row.name,
                  .help = row.help,
                  .lists = row.list != nullptr};
    }
    return table;
  }();
  return names;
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
