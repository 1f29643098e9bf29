/*
 * Turns a configuration file into a list of register/value pairs, or throws a Failure that names
 * the file and the reason. The whole file is read into memory first, and its bytes are screened
 * for UTF-16, MP3 data and text given as binary before the parser for the chosen form runs. Both
 * parsers stop at the pair FF FF, which is not stored, and both may return nothing; `read_config`
 * refuses that, so its caller receives at least one pair.
 */
#include "config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sstream>
#include <string_view>

#include "cli.h"
#include "pcport/outputs.h"
#include "pcport/printable.h"

namespace museload::cli {

namespace {

constexpr uint8_t kEnd = 0xFF;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The whole file, from a regular file only: a FIFO is opened without waiting for a writer,
// then refused like a directory or a device.
std::string read_whole(const std::string& path, const std::string& name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw Failure(name + ": " + std::strerror(errno));
  struct stat st {};
  std::string why;
  // The checks use the open descriptor, not the path, so they hold for the very file that is read
  // below even if the path is changed meanwhile.
  if (::fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    why = "is a directory";
  else if (S_ISFIFO(st.st_mode))
    why = "is a pipe: save it to a file first";
  else if (!S_ISREG(st.st_mode))
    why = "is not a regular file";
  // Read before the first port access, which opens the platform's files and would empty or
  // replace this one.
  else if (const std::string clash = pcport::written_as(fd); !clash.empty())
    why = "is " + clash + ", which the platform writes: name another file there";
  std::string bytes;
  char block[65536];
  for (ssize_t got = 1; why.empty() && got > 0;) {
    got = ::read(fd, block, sizeof block);
    if (got > 0) bytes.append(block, static_cast<size_t>(got));
    if (got < 0 && errno != EINTR) why = std::string("reading failed: ") + std::strerror(errno);
  }
  ::close(fd);
  if (!why.empty()) throw Failure(name + ": " + why);
  return bytes;
}

// Why the bytes look like an MP3 file, or nothing.
const char* looks_like_mp3(std::string_view bytes) {
  if (bytes.starts_with("ID3")) return "begins with an ID3 tag";
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      (static_cast<uint8_t>(bytes[1]) & 0xE0) == 0xE0)
    return "begins with an MPEG audio frame header";
  return nullptr;
}

// The offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF), or the size when all of it is.
size_t invalid_utf8_at(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<uint8_t>(text[i]);
    size_t length = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 0;
    // Length 0 is a stray continuation byte or a lead byte of F8 and up. A sequence cut off by the
    // end of the text is reported at its lead byte.
    if (length == 0 || i + length > text.size()) return i;
    // The shift strips the length marker from the lead byte: the mask is 1F, 0F or 07 for 2, 3 or
    // 4 bytes. E2 82 AC gives 2, then 82, then 20AC in hex.
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      code = code << 6 | (next & 0x3F);
    }
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF would decode to 2F, below the least value 80 for two bytes, so that overlong form is
    // refused.
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += length;
  }
  return i;
}

bool parse_hex_byte(std::string_view word, uint8_t& value) {
  // The prefix goes only when something follows it: a bare "0x" stays, parses as 0 up to the x and
  // fails the end check.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
    word.remove_prefix(2);
  unsigned parsed = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), parsed, 16);
  if (word.empty() || word.size() > 2 || error != std::errc() || end != word.data() + word.size())
    return false;
  value = static_cast<uint8_t>(parsed);
  return true;
}

// `name`: the file as messages show it.
std::vector<ConfigPair> binary_pairs(const std::string& name, const std::string& bytes) {
  std::vector<ConfigPair> pairs;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto reg = static_cast<uint8_t>(bytes[i]), value = static_cast<uint8_t>(bytes[i + 1]);
    // Whatever follows the end pair is ignored, even an odd last byte. FF as the register with
    // another value is still an ordinary pair.
    if (reg == kEnd && value == kEnd) return pairs;
    pairs.push_back({reg, value, 0});
  }
  if (bytes.size() % 2 != 0)
    throw Failure(name + ": its " + std::to_string(bytes.size()) +
                  " bytes end in half a pair: a binary configuration holds register/value "
                  "byte pairs, ended by FF FF");
  return pairs;
}

void check_text(const std::string& name, std::string_view text) {
  const size_t nul = text.find('\0'), bad = invalid_utf8_at(text);
  if (nul == std::string_view::npos && bad == text.size()) return;
  // With no NUL, `nul` is npos, the largest size_t, so the minimum is the UTF-8 offset. A NUL is
  // valid UTF-8, hence its own search.
  const size_t at = std::min(nul, bad);
  const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n');
  throw Failure(name + ":" + std::to_string(line) + ": not text (" +
                (at == nul ? "a NUL byte" : "a byte that is not UTF-8") +
                "): a text configuration holds one \"REG VALUE\" pair a line; give --binary "
                "for a file of register/value byte pairs");
}

std::vector<ConfigPair> text_pairs(const std::string& name, std::string_view text) {
  // Left in place, the mark would pass the UTF-8 check and become part of the first register word.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  check_text(name, text);
  std::vector<ConfigPair> pairs;
  std::istringstream lines{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string reg_word, value_word, extra;
    if (!(words >> reg_word)) continue;
    ConfigPair pair{0, 0, number};
    if (!(words >> value_word) || (words >> extra) || !parse_hex_byte(reg_word, pair.reg) ||
        !parse_hex_byte(value_word, pair.value)) {
      line.erase(line.find_last_not_of(" \t\r") + 1);
      throw Failure(name + ":" + std::to_string(number) + ": \"" +
                    pcport::printable(line.substr(0, 40)) +
                    "\" is not a pair: each line holds a register and a value in hex, like "
                    "\"3a 01\"");
    }
    // Later lines are not parsed as pairs, though check_text has already looked at their bytes.
    if (pair.reg == kEnd && pair.value == kEnd) break;
    pairs.push_back(pair);
  }
  return pairs;
}

}  // namespace

// True needs at least one valid pair and no bad line before the end pair. The six bytes of "3a 01"
// and a newline would otherwise pass as three binary pairs, the first putting 61 into register 33
// (hex). The name is empty because the message is discarded.
bool is_text_config(std::string_view bytes) {
  try {
    return !text_pairs("", bytes).empty();
  } catch (const Failure&) {
    return false;
  }
}

std::vector<ConfigPair> read_config(const std::string& path, ConfigForm form) {
  const std::string name = pcport::printable(path);
  const std::string bytes = read_whole(path, name);
  // Its byte order mark would read as a frame header's sync.
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    throw Failure(name + ": UTF-16 text: save it as UTF-8");
  if (const char* why = looks_like_mp3(bytes))
    throw Failure(name + ": " + why +
                  ", as an MP3 file does: give the chip's configuration "
                  "file, and play songs with 'museload-cli send'");
  // Text read as byte pairs would put its characters into the registers.
  if (form == ConfigForm::binary && is_text_config(bytes))
    throw Failure(name + ": this is a text configuration: drop --binary");
  std::vector<ConfigPair> pairs =
      form == ConfigForm::binary ? binary_pairs(name, bytes) : text_pairs(name, bytes);
  // An empty file, or a text that holds only comments or starts with FF FF, arrives here.
  if (pairs.empty())
    throw Failure(name + ": holds no register pairs before its end: give the chip's " +
                  "configuration data, one \"REG VALUE\" pair a line");
  return pairs;
}

}  // namespace museload::cli
