// The files the simulated board writes besides the trace and the report, and the state it
// starts from. They are opened before the machine is built, so that one that cannot be
// written stops the start, and a start that is refused leaves them as they were.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "chip.h"
#include "pcport/settings.h"
#include "sound_module.h"
#include "src/output.h"

namespace pcport::sim {

struct BoardFiles {
  std::unique_ptr<output::File> capture;      // every byte the board takes
  std::unique_ptr<output::File> board_state;  // the chip state the board saves at exit
  std::optional<ChipState> saved;             // the chip state the board starts from
  std::unique_ptr<output::File> sound;        // the WAV file of what the board plays
  std::unique_ptr<output::File> vcd;          // the board's lines on the modelled time
  SoundModule sound_module;                   // loaded when a setting asks for sound

  void commit();   // the machine is built: the files may change now
  void abandon();  // the start is refused
};

// Whether the board is heard: into a WAV file at any pace, through the sound server only at
// realtime pace, where it plays in step with the sound (the settings refuse the server at
// the other paces; settings a test builds may still ask, and the board is then not heard).
bool heard(const SimSettings& settings);

// The files the board of `settings` writes (none without a board), or why one cannot be
// written (none is left opened then).
std::variant<BoardFiles, std::string> open_board_files(const SimSettings& settings);

}  // namespace pcport::sim
