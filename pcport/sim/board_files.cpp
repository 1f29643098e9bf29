/*
 * Opens what the simulated board writes, loads the state it goes on from and the sound module, and
 * gives back either the whole set or one message saying why the start is refused. Once a file is
 * open, a later failure abandons the set before returning its message. A set that is returned is
 * still undecided: commit() or abandon() settles its files together.
 */
#include "board_files.h"

#include "board_state.h"
#include "pcport/printable.h"

namespace pcport::sim {

// A setting that is off leaves its pointer null, hence the tests. BoardSound::open() moves `sound`
// out of the set, so a commit() after that would pass the WAV file by.
void BoardFiles::commit() {
  if (capture) capture->commit();
  if (board_state) board_state->commit();
  if (sound) sound->commit();
  if (vcd) vcd->commit();
}

void BoardFiles::abandon() {
  if (capture) capture->abandon();
  if (board_state) board_state->abandon();
  if (sound) sound->abandon();
  if (vcd) vcd->abandon();
}

bool heard(const SimSettings& settings) {
  return settings.audio == Audio::wav ||
         (settings.audio == Audio::play && settings.pace == Pace::realtime);
}

std::variant<BoardFiles, std::string> open_board_files(const SimSettings& settings) {
  BoardFiles files;
  if (settings.board_port == 0) return files;
  if (!settings.capture.empty()) {
    auto opened = output::File::open("PCPORT_CAPTURE", settings.capture, output::Mode::replace);
    // No file is held yet, so this failure alone has nothing to abandon.
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    files.capture = std::move(std::get<std::unique_ptr<output::File>>(opened));
  }
  if (!settings.vcd.empty()) {
    // At instant pace no time passes: every line event would be at 0.
    if (settings.pace == Pace::instant) {
      files.abandon();
      return "PCPORT_VCD=\"" + printable(settings.vcd) +
             "\" needs a board on a clock: set PCPORT_PACE=virtual (or realtime)";
    }
    auto opened = output::File::open("PCPORT_VCD", settings.vcd, output::Mode::replace);
    if (auto* error = std::get_if<std::string>(&opened)) {
      files.abandon();
      return *error;
    }
    files.vcd = std::move(std::get<std::unique_ptr<output::File>>(opened));
  }
  if (!settings.board_state.empty()) {
    // This first read goes by path and only checks: a malformed state is refused before the file
    // is opened for writing. A missing file is no error.
    auto saved = read_board_state(settings.board_state);
    if (auto* error = std::get_if<std::string>(&saved)) {
      files.abandon();
      return *error;
    }
    auto opened =
        output::File::open("PCPORT_BOARD_STATE", settings.board_state, output::Mode::whole);
    if (auto* error = std::get_if<std::string>(&opened)) {
      files.abandon();
      return *error;
    }
    files.board_state = std::move(std::get<std::unique_ptr<output::File>>(opened));
    // A second program on the same board is refused until this one ends. The state is read
    // again once it is held: the one this board goes on from is the last one saved.
    if (auto held = files.board_state->hold()) {
      // hold() returns a message on failure and nothing on success.
      files.abandon();
      return *held;
    }
    saved = read_held_board_state(*files.board_state);
    if (auto* error = std::get_if<std::string>(&saved)) {
      files.abandon();
      return *error;
    }
    // Empty when the held file has no bytes, as on a first run.
    files.saved = std::get<std::optional<ChipState>>(saved);
  }
  if (heard(settings)) {
    auto module = load_sound_module();
    if (auto* error = std::get_if<std::string>(&module)) {
      files.abandon();
      return "PCPORT_AUDIO: the board's sound module cannot be loaded (" + printable(*error) +
             "); build the target pcport_sound, or set PCPORT_AUDIO=none";
    }
    files.sound_module = std::get<SoundModule>(module);
  }
  // Audio::wav also satisfies heard(), so the module is loaded by now; BoardSound::open() needs
  // both it and this file.
  if (settings.audio == Audio::wav) {
    auto opened = output::File::open("PCPORT_AUDIO", settings.audio_file, output::Mode::whole);
    if (auto* error = std::get_if<std::string>(&opened)) {
      files.abandon();
      return *error;
    }
    files.sound = std::move(std::get<std::unique_ptr<output::File>>(opened));
  }
  return files;
}

}  // namespace pcport::sim
