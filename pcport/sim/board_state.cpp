#include "board_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "pcport/printable.h"
#include "src/output_place.h"
#include "src/start_folder.h"

namespace pcport::sim {
namespace {

// The longest state text (counts of twenty digits) is about 940 bytes.
constexpr off_t kLargestState = 1024;

constexpr std::string_view kFirstLine = "pcport board state 1";

// Splits off the text up to the next newline, which must be there.
bool next_line(std::string_view& text, std::string_view& line) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

template <typename Number>
bool parse_number(std::string_view text, Number& value, int base = 10) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// "name value"
template <typename Number>
bool parse_field(std::string_view line, std::string_view name, Number& value) {
  if (line.substr(0, name.size()) != name || line.substr(name.size(), 1) != " ") return false;
  return parse_number(line.substr(name.size() + 1), value);
}

// "RR: VV VV ... VV", sixteen registers from RR on.
bool parse_registers(std::string_view line, int first, ChipState& state) {
  char label[5];
  std::snprintf(label, sizeof label, "%02X: ", first);
  if (line.size() != 4 + 16 * 3 - 1 || line.substr(0, 4) != label) return false;
  for (int i = 0; i < 16; ++i) {
    if (i > 0 && line[4 + 3 * i - 1] != ' ') return false;
    if (!parse_number(line.substr(4 + 3 * i, 2), state.registers[first + i], 16)) return false;
  }
  return true;
}

}  // namespace

std::string board_state_text(const ChipState& state) {
  std::string text(kFirstLine);
  text += "\nunanswered " + std::to_string(state.unanswered);
  text += "\nconfig_writes " + std::to_string(state.config_writes);
  text += "\nkbit_sum " + std::to_string(state.kbit_sum) + "\n";
  for (int first = 0; first < 256; first += 16) {
    char line[4 + 16 * 3 + 1];
    int at = std::snprintf(line, sizeof line, "%02X:", first);
    for (int i = 0; i < 16; ++i) {
      at += std::snprintf(line + at, sizeof line - at, " %02X", state.registers[first + i]);
    }
    text += line;
    text += '\n';
  }
  return text;
}

std::variant<ChipState, std::string> parse_board_state(std::string_view text) {
  ChipState state;
  std::string_view line;
  if (!next_line(text, line) || line != kFirstLine) {
    return "its first line is not \"" + std::string(kFirstLine) + "\"";
  }
  if (!next_line(text, line) || !parse_field(line, "unanswered", state.unanswered) ||
      !next_line(text, line) || !parse_field(line, "config_writes", state.config_writes) ||
      !next_line(text, line) || !parse_field(line, "kbit_sum", state.kbit_sum)) {
    return "lines 2 to 4 are not unanswered, config_writes and kbit_sum, each with a number";
  }
  for (int first = 0; first < 256; first += 16) {
    if (!next_line(text, line) || !parse_registers(line, first, state)) {
      char label[3];
      std::snprintf(label, sizeof label, "%02X", first);
      return "line " + std::to_string(5 + first / 16) + " is not \"" + label +
             ":\" and sixteen registers in hex";
    }
  }
  if (!text.empty()) return "it goes on after the registers";
  if (state.registers[IDENT] != kIdentValue || state.registers[VERSION] != kVersionValue ||
      state.registers[SOFTVERSION] != kSoftVersionValue) {
    return "its IDENT, VERSION or SOFTVERSION is not this board's";
  }
  return state;
}

namespace {

std::string cannot_read(const std::string& named) {
  return named + "cannot read the file (" + std::strerror(errno) +
         "); name a file the board may read and replace";
}

// The state in the open file `fd`: nothing for an empty file (the one a program that was
// ended by force before its first save leaves), or what is wrong with it.
std::variant<std::optional<ChipState>, std::string> read_state_from(int fd,
                                                                    const std::string& named) {
  // A state is under a kilobyte: one byte more than a state may hold tells a larger file,
  // which is not read further. Its size from stat may be 0 for a file of /proc, which holds
  // more all the same.
  std::string text(kLargestState + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot_read(named);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kLargestState) {
    return named + "holds more than " + std::to_string(kLargestState) +
           " bytes, more than any board state; remove it to start the board afresh, or name "
           "another file";
  }
  if (got == 0) return std::optional<ChipState>();
  text.resize(got);
  auto parsed = parse_board_state(text);
  if (auto* bad = std::get_if<std::string>(&parsed)) {
    return named + "is not a saved board state: " + *bad +
           "; remove it to start the board afresh, or name another file";
  }
  return std::optional<ChipState>(std::get<ChipState>(parsed));
}

}  // namespace

std::variant<std::optional<ChipState>, std::string> read_board_state(const std::string& path) {
  const std::string named = "PCPORT_BOARD_STATE=\"" + printable(path) + "\": ";
  // Found as the board's saving will find it: no other user's link is followed.
  auto found = output::find_place(from_start_folder(path));
  if (auto* none = std::get_if<output::NoPlace>(&found)) {
    if (!none->refusal.empty()) return named + none->refusal;
    errno = none->error;
    if (errno == ENOENT) return std::optional<ChipState>();
    return cannot_read(named);
  }
  const output::Place& place = std::get<output::Place>(found);
  // A pipe or a device is never opened: opening a pipe would keep the start waiting for good.
  const std::optional<struct stat> there = place.look();
  if (!there) {
    if (errno == ENOENT) return std::optional<ChipState>();
    return cannot_read(named);
  }
  const struct stat& st = *there;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return named + "cannot read the file (it is no regular file); name a file the board may " +
           "read and replace";
  }
  // A larger file than any state is refused by its size, unread.
  if (S_ISREG(st.st_mode) && st.st_size > kLargestState) {
    return named + "is " + std::to_string(st.st_size) + " bytes, larger than any board state (" +
           std::to_string(kLargestState) +
           " at most); remove it to start the board afresh, or name another file";
  }
  const int fd = ::openat(place.folder(), place.name().c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return cannot_read(named);
  auto state = read_state_from(fd, named);
  ::close(fd);
  return state;
}

std::variant<std::optional<ChipState>, std::string> read_held_board_state(
    const output::File& file) {
  return read_state_from(file.held(), file.named());
}

void save_board_state(const ChipState& state, output::File& file) {
  const std::string text = board_state_text(state);
  if (file.write(text.data(), text.size()) && file.close()) return;
  file.tell_unwritten("the board's state could not be saved (" + file.why() + ")");
}

}  // namespace pcport::sim
