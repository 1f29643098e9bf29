#include "backends.h"

#include "fail.h"

namespace pcport {

const Machine* make_machine(const Settings& settings) {
  switch (settings.machine) {
    case MachineKind::sim:
      return make_sim_machine(settings);
    case MachineKind::hw:
      return make_hw_machine(settings);
  }
  fail("PCPORT_MACHINE: unknown machine kind");
}

const Machine* null_machine() {
  static const Machine machine = {
      [](uint16_t, uint8_t) {},
      [](uint16_t) -> uint8_t { return 0xFF; },
      [](unsigned) -> uint8_t { return 0xFF; },
      [](unsigned) -> uint8_t { return 0xFF; },
      [](unsigned) -> uint16_t { return 0; },
  };
  return &machine;
}

}  // namespace pcport
