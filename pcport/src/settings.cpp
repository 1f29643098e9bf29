// Reading the settings from the environment: every variable is checked in full, so a typing
// error stops the program with a message instead of quietly running another machine.
#include "pcport/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_choice.h"
#include "backends.h"
#include "hex.h"
#include "pcport/printable.h"
#include "words.h"

namespace pcport {
namespace {

// Only `text` is folded, and only A to Z, whatever the locale. `word` must be lower case already:
// a capital letter in one of the tables would never match.
bool same_word(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// A word of a setting and the value it stands for.
template <typename Value>
struct Word {
  const char* word;
  Value value;
};

// The value `text` names among `words`, case aside.
template <typename Value>
std::optional<Value> find_word(std::string_view text, std::span<const Word<Value>> words) {
  for (const Word<Value>& w : words) {
    if (same_word(text, w.word)) return w.value;
  }
  return {};
}

// Lists the words for a refusal's text from the same table the parser matches against, so the
// message and the check cannot drift apart.
template <typename Value>
std::vector<std::string> words_of(std::span<const Word<Value>> words) {
  std::vector<std::string> list;
  for (const Word<Value>& w : words) list.emplace_back(w.word);
  return list;
}

constexpr Word<Pace> kPaces[] = {
    {.word = "realtime", .value = Pace::realtime},
    {.word = "virtual", .value = Pace::virtual_clock},
    {.word = "instant", .value = Pace::instant},
};
// Besides a .wav file's name.
constexpr Word<Audio> kAudioWords[] = {
    {.word = "none", .value = Audio::none},
    {.word = "play", .value = Audio::play},
};

constexpr uint32_t kMaxBuffer = 1048576;       // the largest board buffer, bytes
constexpr uint32_t kMaxColdUnanswered = 1000;  // the most addressings a cold chip leaves unanswered
// 7-bit addresses outside the ones the bus reserves.
constexpr uint8_t kLowestI2c = 0x08;
constexpr uint8_t kHighestI2c = 0x77;

// Two digits at least, so 8 reads as 0x08.
std::string hex_byte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// The whole text must be digits: from_chars takes no leading space or sign for an unsigned value,
// "12x" stops before its end, and a number above 32 bits gives an error. Each of these comes back
// empty, as does an empty text. Leading zeros are accepted, so "007" is 7.
std::optional<uint32_t> parse_decimal(std::string_view text) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

// Names come from the table of backends, so a machine added there is accepted here and named in
// the refusal without a change to this file.
std::vector<Word<MachineKind>> machine_words() {
  std::vector<Word<MachineKind>> words;
  for (const BackendRow& row : backends()) words.push_back({row.backend->name, row.kind});
  return words;
}

// The word list is built once and kept, as find_word only views it. The value type is spelled out
// because the compiler cannot deduce it from a vector passed as a span. A word that matches
// nothing leaves `s` as it was.
bool parse_machine(std::string_view text, Settings& s) {
  static const std::vector<Word<MachineKind>> words = machine_words();
  const auto machine = find_word<MachineKind>(text, words);
  if (machine) s.machine = *machine;
  return machine.has_value();
}

// One option after the port: inverted, cold, or cold=N; each at most once.
bool parse_board_option(std::string_view option, Settings& s, bool& cold_seen) {
  if (same_word(option, "inverted")) {
    if (s.sim.inverted) return false;
    s.sim.inverted = true;
    return true;
  }
  // Without an equals sign substr(0, npos) is the whole option, so "cold" and "cold=5" share one
  // comparison. "cold" alone keeps the default count, while "cold=" hands parse_decimal an empty
  // text and is refused.
  const size_t equals = option.find('=');
  if (cold_seen || !same_word(option.substr(0, equals), "cold")) return false;
  cold_seen = true;
  s.sim.cold = true;
  if (equals == std::string_view::npos) return true;
  auto unanswered = parse_decimal(option.substr(equals + 1));
  if (!unanswered || *unanswered > kMaxColdUnanswered) return false;
  s.sim.cold_unanswered = *unanswered;
  return true;
}

// The port is the text before the first comma, and the options after it are read first.
// "0x378,inverted,cold=5" gives the port "0x378", then "inverted", then "cold=5". A trailing
// comma, as in "0x378,", leaves one empty option, which is refused. `cold_seen` lives here so that
// a second cold is noticed across calls.
bool parse_board(std::string_view text, Settings& s) {
  size_t comma = text.find(',');
  std::string_view port = text.substr(0, comma);
  bool cold_seen = false;
  while (comma != std::string_view::npos) {
    text.remove_prefix(comma + 1);
    comma = text.find(',');
    if (!parse_board_option(text.substr(0, comma), s, cold_seen)) return false;
  }
  // Port 0 stands for no board. Options describe a board, so "none,cold" is refused; this test
  // relies on the options having been read already.
  if (same_word(port, "none")) {
    s.sim.board_port = 0;
    return !s.sim.inverted && !s.sim.cold;
  }
  auto base = parse_hex(port, 0xFFFF);
  if (!base || std::find(kPortBases.begin(), kPortBases.end(), *base) == kPortBases.end()) {
    return false;
  }
  s.sim.board_port = static_cast<uint16_t>(*base);
  return true;
}

// Takes the same port bases as the simulated board, but neither "none" nor options.
bool parse_ftdi_port(std::string_view text, Settings& s) {
  auto base = parse_hex(text, 0xFFFF);
  if (!base || std::find(kPortBases.begin(), kPortBases.end(), *base) == kPortBases.end()) {
    return false;
  }
  s.ftdi.port = static_cast<uint16_t>(*base);
  return true;
}

// The adapter is chosen when the machine starts; its form is checked now, as every setting is.
bool parse_ftdi_adapter(std::string_view text, Settings& s) {
  s.ftdi.adapter = text;
  return parse_adapter_choice(s.ftdi.adapter).has_value();
}

bool parse_pace(std::string_view text, Settings& s) {
  const auto pace = find_word<Pace>(text, kPaces);
  if (pace) s.sim.pace = *pace;
  return pace.has_value();
}

// The suffix is cut only from names longer than four characters, so "a.wav" passes and a bare
// ".wav" does not. Its case is ignored, but the file name is stored as it was typed.
bool parse_audio(std::string_view text, Settings& s) {
  const std::string_view suffix = text.size() > 4 ? text.substr(text.size() - 4) : "";
  if (const auto audio = find_word<Audio>(text, kAudioWords)) {
    s.sim.audio = *audio;
  } else if (same_word(suffix, ".wav")) {
    s.sim.audio = Audio::wav;
    s.sim.audio_file = text;
  } else {
    return false;
  }
  return true;
}

bool parse_buffer(std::string_view text, Settings& s) {
  auto bytes = parse_decimal(text);
  if (!bytes || *bytes < 1 || *bytes > kMaxBuffer) return false;
  s.sim.buffer = *bytes;
  return true;
}

// Whether it fits the buffer is checked once every variable has been read.
bool parse_low_water(std::string_view text, Settings& s) {
  // Zero is a valid mark, so success is judged by whether the optional holds a value and not by
  // the number in it.
  s.sim.low_water = parse_decimal(text);
  return s.sim.low_water.has_value();
}

// Needs exactly one word for each entry of `s.bios`. A comma must follow every word but the last:
// of three entries, "0x378,0" fails at the second word for want of a comma, and "0x378,0,0,0"
// fails at the third for having one. Entries before a bad word are already stored by then, which
// does no harm because parse_settings returns the refusal in place of the settings.
bool parse_bios(std::string_view text, Settings& s) {
  for (size_t i = 0; i < s.bios.size(); ++i) {
    size_t comma = text.find(',');
    if ((comma == std::string_view::npos) != (i + 1 == s.bios.size())) return false;
    std::string_view word = text.substr(0, comma);
    auto value = word == "0" ? std::optional<uint32_t>(0) : parse_hex(word, 0xFFFF);
    if (!value) return false;
    s.bios[i] = static_cast<uint16_t>(*value);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  s.bios_set = true;
  return true;
}

// The address is the 7-bit form, without the read/write bit: 0x40 passes, while the same address
// shifted left to 0x80 lies above the range and is refused. The range also makes the cast to a
// byte lossless.
bool parse_i2c(std::string_view text, Settings& s) {
  auto address = parse_hex(text, 0xFF);
  if (!address || *address < kLowestI2c || *address > kHighestI2c) return false;
  s.sim.i2c_address = static_cast<uint8_t>(*address);
  return true;
}

// File names and the port map are taken as they are; their users check them.
template <std::string Settings::*field>
bool parse_text(std::string_view text, Settings& s) {
  s.*field = text;
  return true;
}
// The same for a machine's own: `group` is its part of the settings.
template <auto group, std::string std::remove_reference_t<decltype(Settings{}.*group)>::*field>
bool parse_text(std::string_view text, Settings& s) {
  (s.*group).*field = text;
  return true;
}

// Shared by the table and by the later check against the buffer, which appends the buffer's size
// in brackets.
constexpr const char* kLowWaterAccepted = "a number of bytes from 0 to one less than PCPORT_BUFFER";

std::string refusal(const char* name, const char* value, const std::string& accepted) {
  return std::string(name) + "=\"" + printable(value) + "\" is not valid: expected " + accepted;
}

// The paces but realtime: "virtual or instant".
std::string paces_off_the_clock() {
  std::vector<std::string> words;
  for (const Word<Pace>& pace : kPaces) {
    // Picked out of kPaces, so a pace added there appears in the message too.
    if (pace.value != Pace::realtime) words.emplace_back(pace.word);
  }
  return either(words);
}

// One environment variable. `parse` stores into the settings and returns false to refuse the
// value; `accepted` then completes the sentence "expected ..." in refusal(). It is empty for the
// parsers that take any text and so never refuse.
struct Variable {
  const char* name;
  bool (*parse)(std::string_view text, Settings& s);
  std::string accepted;
};

// "none, play, or the name of a file ending in .wav".
std::string audio_words() {
  std::string text;
  for (const Word<Audio>& audio : kAudioWords) text += std::string(audio.word) + ", ";
  return text + "or the name of a file ending in .wav";
}

// "0x378, 0x278, 0x3BC or none".
std::string board_ports() {
  // The same kPortBases that parse_board searches, so the message offers just the ports it
  // accepts.
  std::vector<std::string> words;
  for (uint16_t base : kPortBases) words.push_back(hex(base));
  words.emplace_back("none");
  return either(words);
}

// Built at first use, after the table of machines it names.
std::span<const Variable> variables() {
  // Rows are read in this order, so with several bad values the message names the first one listed
  // here. The order matters for nothing else: no parser depends on what another has stored, and
  // rules that join two variables wait until parse_settings has read them all.
  static const Variable table[] = {
      {.name = "PCPORT_MACHINE",
       .parse = parse_machine,
       .accepted = either(words_of<MachineKind>(machine_words()))},
      {.name = "PCPORT_BOARD",
       .parse = parse_board,
       .accepted = board_ports() +
                   "; a port may be followed by ,inverted and by ,cold or ,cold=N (a chip not "
                   "set up, leaving its first N addressings unanswered, 0 to " +
                   std::to_string(kMaxColdUnanswered) + ", default " +
                   std::to_string(SimSettings{}.cold_unanswered) + ")"},
      {.name = "PCPORT_PACE", .parse = parse_pace, .accepted = either(words_of<Pace>(kPaces))},
      {.name = "PCPORT_BUFFER",
       .parse = parse_buffer,
       .accepted = "a number of bytes from 1 to " + std::to_string(kMaxBuffer)},
      {.name = "PCPORT_LOW_WATER", .parse = parse_low_water, .accepted = kLowWaterAccepted},
      {.name = "PCPORT_BIOS",
       .parse = parse_bios,
       .accepted =
           "three table words for LPT1 to LPT3, each 0 or hex like 0x378, separated by commas"},
      {.name = "PCPORT_I2C",
       .parse = parse_i2c,
       .accepted =
           "a 7-bit bus address from " + hex_byte(kLowestI2c) + " to " + hex_byte(kHighestI2c)},
      {.name = "PCPORT_CAPTURE",
       .parse = parse_text<&Settings::sim, &SimSettings::capture>,
       .accepted = ""},
      {.name = "PCPORT_TRACE", .parse = parse_text<&Settings::trace>, .accepted = ""},
      {.name = "PCPORT_REPORT", .parse = parse_text<&Settings::report>, .accepted = ""},
      {.name = "PCPORT_BOARD_STATE",
       .parse = parse_text<&Settings::sim, &SimSettings::board_state>,
       .accepted = ""},
      {.name = "PCPORT_VCD",
       .parse = parse_text<&Settings::sim, &SimSettings::vcd>,
       .accepted = ""},
      {.name = "PCPORT_AUDIO", .parse = parse_audio, .accepted = audio_words()},
      {.name = "PCPORT_MAP",
       .parse = parse_text<&Settings::hw, &HwSettings::port_map>,
       .accepted = ""},
      {.name = "PCPORT_FTDI", .parse = parse_ftdi_adapter, .accepted = kAdapterChoiceForms},
      {.name = "PCPORT_FTDI_PORT", .parse = parse_ftdi_port, .accepted = port_bases_text()},
  };
  return table;
}

}  // namespace

// Starts from the defaults, lets each variable that is set change its part, and returns at the
// first refusal, so a caller gets either complete settings or one message.
std::variant<Settings, std::string> parse_settings(const EnvLookup& getenv) {
  Settings settings;
  for (const Variable& variable : variables()) {
    const char* value = getenv(variable.name);
    // A variable set to nothing counts as unset and keeps its default, so no parser is handed an
    // empty value.
    if (value == nullptr || *value == '\0') continue;
    if (!variable.parse(value, settings)) return refusal(variable.name, value, variable.accepted);
  }
  // Checked after the loop because the buffer may come from its variable or from the default. With
  // a buffer of 4096, a mark of 4095 passes and 4096 is refused.
  if (settings.sim.low_water && *settings.sim.low_water >= settings.sim.buffer) {
    return refusal(
        "PCPORT_LOW_WATER", getenv("PCPORT_LOW_WATER"),
        std::string(kLowWaterAccepted) + " (" + std::to_string(settings.sim.buffer) + ")");
  }
  // Faster or slower than real time, the board's sound cannot go to the sound server.
  if (settings.sim.audio == Audio::play && settings.sim.pace != Pace::realtime) {
    return std::string("PCPORT_AUDIO=\"") + printable(getenv("PCPORT_AUDIO")) +
           "\" needs PCPORT_PACE=realtime: at " + paces_off_the_clock() +
           " pace the board plays out of step with the clock; name a .wav file instead";
  }
  return settings;
}

}  // namespace pcport
