#include "backends.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pcport/printable.h"
#include "sim/board_state.h"

namespace pcport {
namespace {

// The state saved in the file `path`, nothing when there is no such file yet, or why the
// file cannot serve as one.
std::variant<std::optional<sim::ChipState>, std::string> read_saved_state(const std::string& path) {
  const std::string named = "PCPORT_BOARD_STATE=\"" + printable(path) + "\": ";
  const auto cannot_read = [&] {
    return named + "cannot read the file (" + std::strerror(errno) +
           "); name a file the board may read and replace";
  };
  // A pipe or a device is never opened: opening a pipe would keep the start waiting for good.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<sim::ChipState>();
    return cannot_read();
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return named + "cannot read the file (it is no regular file); name a file the board may " +
           "read and replace";
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    return cannot_read();
  }
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  const std::string why = failed ? cannot_read() : std::string();
  std::fclose(file);
  if (failed) return why;
  auto parsed = sim::parse_board_state(text);
  if (auto* bad = std::get_if<std::string>(&parsed)) {
    return named + "is not a saved board state: " + *bad +
           "; remove it to start the board afresh, or name another file";
  }
  return std::optional<sim::ChipState>(std::get<sim::ChipState>(parsed));
}

}  // namespace

void MachineFiles::commit() {
  if (capture) capture->commit();
  if (board_state) board_state->commit();
  if (sound) sound->commit();
}

void MachineFiles::abandon() {
  if (capture) capture->abandon();
  if (board_state) board_state->abandon();
  if (sound) sound->abandon();
}

std::variant<MachineFiles, std::string> open_machine_files(const Settings& settings) {
  MachineFiles files;
  // Only a simulated board receives a stream.
  if (settings.machine == MachineKind::sim && settings.board_port != 0 &&
      !settings.capture.empty()) {
    auto opened = output::File::open("PCPORT_CAPTURE", settings.capture, output::Mode::replace);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    files.capture = std::move(std::get<std::unique_ptr<output::File>>(opened));
  }
  if (settings.machine == MachineKind::sim && settings.board_port != 0 &&
      !settings.board_state.empty()) {
    auto saved = read_saved_state(settings.board_state);
    if (auto* error = std::get_if<std::string>(&saved)) {
      files.abandon();
      return *error;
    }
    files.saved = std::get<std::optional<sim::ChipState>>(saved);
    auto opened =
        output::File::open("PCPORT_BOARD_STATE", settings.board_state, output::Mode::whole);
    if (auto* error = std::get_if<std::string>(&opened)) {
      files.abandon();
      return *error;
    }
    files.board_state = std::move(std::get<std::unique_ptr<output::File>>(opened));
  }
  const bool heard = settings.audio == Audio::wav ||
                     (settings.audio == Audio::play && settings.pace == Pace::realtime);
  if (settings.machine == MachineKind::sim && settings.board_port != 0 && heard) {
    auto module = sim::load_sound_module();
    if (auto* error = std::get_if<std::string>(&module)) {
      files.abandon();
      return "PCPORT_AUDIO: the board's sound module cannot be loaded (" + printable(*error) +
             "); build the target pcport_sound, or set PCPORT_AUDIO=none";
    }
    files.sound_module = std::get<sim::SoundModule>(module);
  }
  if (settings.machine == MachineKind::sim && settings.board_port != 0 &&
      settings.audio == Audio::wav) {
    auto opened = output::File::open("PCPORT_AUDIO", settings.audio_file, output::Mode::whole);
    if (auto* error = std::get_if<std::string>(&opened)) {
      files.abandon();
      return *error;
    }
    files.sound = std::move(std::get<std::unique_ptr<output::File>>(opened));
  }
  return files;
}

Built make_machine(const Settings& settings, MachineFiles files) {
  if (settings.machine == MachineKind::hw) {
    Built built = make_hw_machine(settings);
    if (std::holds_alternative<std::string>(built)) {
      files.abandon();
    } else {
      files.commit();
    }
    return built;
  }
  files.commit();
  return make_sim_machine(settings, std::move(files));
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
