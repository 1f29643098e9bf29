// The machines libpcport can stand on, one function per kind. Each builds its machine from
// the settings, replacing the one it built before, and returns its operations.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "output.h"
#include "pcport/pcport.h"
#include "pcport/settings.h"
#include "sim/chip.h"
#include "sim/sound.h"

namespace pcport {

// The files a machine writes besides the trace and the report. They are opened before the
// machine is built, so that one that cannot be written stops the start, and a machine that
// cannot be had leaves them as they were.
struct MachineFiles {
  std::unique_ptr<output::File> capture;      // every byte the simulated board takes
  std::unique_ptr<output::File> board_state;  // the chip state the board saves at exit
  std::optional<sim::ChipState> saved;        // the chip state the board starts from
  std::unique_ptr<output::File> sound;        // the WAV file of what the board plays
  sim::SoundModule sound_module;              // loaded when a setting asks for sound

  void commit();   // the machine is built: the files may change now
  void abandon();  // the machine cannot be had
};

// The files the machine of `settings` writes, or why one cannot be written (none is left
// opened then).
std::variant<MachineFiles, std::string> open_machine_files(const Settings& settings);

// A machine, or why it cannot be had; nothing has reached any port either way.
using Built = std::variant<const Machine*, std::string>;

const Machine* make_sim_machine(const Settings& settings, MachineFiles files);  // sim/
Built make_hw_machine(const Settings& settings);                                // hw/

// The machine settings.machine names. It commits the files when it is built and abandons
// them when it cannot be had.
Built make_machine(const Settings& settings, MachineFiles files);

// Writes vanish, reads return 0xFF: the cost of the dispatch alone, for benchmarks.
const Machine* null_machine();

}  // namespace pcport
