#include "board_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board_state.h"
#include "pcport/printable.h"

namespace pcport::sim {
namespace {

// The state saved in the file `path`, nothing when there is no such file yet, or why the
// file cannot serve as one.
std::variant<std::optional<ChipState>, std::string> read_saved_state(const std::string& path) {
  const std::string named = "PCPORT_BOARD_STATE=\"" + printable(path) + "\": ";
  const auto cannot_read = [&] {
    return named + "cannot read the file (" + std::strerror(errno) +
           "); name a file the board may read and replace";
  };
  // A pipe or a device is never opened: opening a pipe would keep the start waiting for good.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<ChipState>();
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
  auto parsed = parse_board_state(text);
  if (auto* bad = std::get_if<std::string>(&parsed)) {
    return named + "is not a saved board state: " + *bad +
           "; remove it to start the board afresh, or name another file";
  }
  return std::optional<ChipState>(std::get<ChipState>(parsed));
}

}  // namespace

void BoardFiles::commit() {
  if (capture) capture->commit();
  if (board_state) board_state->commit();
  if (sound) sound->commit();
}

void BoardFiles::abandon() {
  if (capture) capture->abandon();
  if (board_state) board_state->abandon();
  if (sound) sound->abandon();
}

std::variant<BoardFiles, std::string> open_board_files(const Settings& settings) {
  BoardFiles files;
  if (settings.board_port == 0) return files;
  if (!settings.capture.empty()) {
    auto opened = output::File::open("PCPORT_CAPTURE", settings.capture, output::Mode::replace);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    files.capture = std::move(std::get<std::unique_ptr<output::File>>(opened));
  }
  if (!settings.board_state.empty()) {
    auto saved = read_saved_state(settings.board_state);
    if (auto* error = std::get_if<std::string>(&saved)) {
      files.abandon();
      return *error;
    }
    files.saved = std::get<std::optional<ChipState>>(saved);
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
  if (heard) {
    auto module = load_sound_module();
    if (auto* error = std::get_if<std::string>(&module)) {
      files.abandon();
      return "PCPORT_AUDIO: the board's sound module cannot be loaded (" + printable(*error) +
             "); build the target pcport_sound, or set PCPORT_AUDIO=none";
    }
    files.sound_module = std::get<SoundModule>(module);
  }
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
