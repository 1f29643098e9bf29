// i2c detect, get, set and dump, in the layouts and manners of i2c-tools' i2cdetect, i2cget,
// i2cset and i2cdump, on the bus of the parallel port. One difference: an answer of no, or
// the end of input, at the question exits 1, not 0, since nothing was done.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>

#include "bus.h"
#include "commands.h"
#include "polarity.h"
#include "port.h"

namespace museload::cli {

namespace {

// Gives the command line i2c subcommands that probe, read, write and dump devices on the parallel
// port's bus. add_i2c registers them, parsing fills an Arguments object, and the chosen command's
// body runs on it. Each body keeps one order: check the typed words, select the port with
// use_port, ask the user unless -y was given, and only then go on the bus. UsageError reports a
// wrong command line, Failure a bus operation that did not succeed, and a declined question
// returns kExitFailure.
struct I2cOptions {
  PortOption port;
  bool yes = false;
  bool all = false;    // -a: addresses outside 0x08 to 0x77 too
  bool force = false;  // -f: accepted; nothing else holds this bus
};

void add_i2c_options(CLI::App& command, I2cOptions& options) {
  add_port_option(command, options.port);
  command.add_flag("-y", options.yes, "Do not ask before going on the bus");
  command.add_flag("-a", options.all, "Allow addresses 0x00-0x07 and 0x78-0x7f too");
  command.add_flag("-f", options.force, "Accepted as by i2c-tools; nothing to force");
}

std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

// A number as i2c-tools read it (0x hex, 0 octal, else decimal), named in errors as typed.
int number(const std::string& text, const std::string& what, int first, int last,
           const std::string& hint = "") {
  // strtol sets errno on overflow but does not clear it, so an old error would make a good number
  // look bad. Base 0 goes by the prefix: "0x10" gives 16, "010" gives 8.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  // strtol turns an empty string into 0 with end on the terminator, so the test below would accept
  // it. "12x" leaves end on the x and is refused there.
  if (text.empty()) throw UsageError(what + " is empty: give a number");
  if (*end != '\0' || errno != 0) throw UsageError(what + " " + text + " is not a number");
  // Compared as a long, before the cast, so a value too wide for int cannot wrap into the range.
  if (value < first || value > last)
    throw UsageError(what + " " + text + " is out of range " + hex2(static_cast<unsigned>(first)) +
                     "-" + hex2(static_cast<unsigned>(last)) + hint);
  return static_cast<int>(value);
}

// A count of bytes, which i2c-tools' users give in decimal.
size_t block_length(const std::string& text) {
  // The wide limits leave the real range to the test below, whose message gives it in decimal.
  // That test looks for values under 1 first, before a cast to size_t could turn -1 into a huge
  // length.
  const int length = number(text, "length", INT32_MIN, INT32_MAX);
  if (length < 1 || static_cast<size_t>(length) > bus::kBlockMax)
    throw UsageError("length " + text + " is out of range 1-" + std::to_string(bus::kBlockMax));
  return static_cast<size_t>(length);
}

// i2c-tools' habit of the bus number first: a number below the first chip address where the
// chip address goes, and a chip address after it.
void refuse_bus_number(const I2cOptions& options, const std::string& address,
                       const std::string& after, const char* command) {
  // Parses as number does but answers -1 instead of throwing, because this is only a guess at what
  // was meant: bad text is left to the caller's own checks.
  const auto value = [](const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 0);
    return text.empty() || *end != '\0' || errno != 0 ? -1L : parsed;
  };
  const long bus = value(address), chip = value(after);
  // For "get 1 0x43" bus is 1 and chip is 0x43, so the message suggests 0x43 as the address. With
  // -a a low number is a legal address and proves nothing. Without it, chip_address still refuses
  // the low numbers that return here.
  if (options.all || bus < 0 || bus >= 0x08 || chip < 0x08 || chip > 0x77) return;
  throw UsageError(std::string("takes no bus number (the bus is the port's, chosen with --port): "
                               "give the chip address first, as in 'museload-cli i2c ") +
                   command + " " + after + " ...'");
}

// The text after the range tells how to widen it. Both ranges fit in seven bits, so the cast loses
// nothing.
uint8_t chip_address(const I2cOptions& options, const std::string& text) {
  const int first = options.all ? 0x00 : 0x08, last = options.all ? 0x7F : 0x77;
  return static_cast<uint8_t>(
      number(text, "chip address", first, last, options.all ? "" : " (-a allows 0x00-0x7f)"));
}

uint8_t byte(const std::string& text, const char* what) {
  return static_cast<uint8_t>(number(text, what, 0x00, 0xFF));
}

// i2c-tools' question: Enter or y goes on; n, any other answer and the end of input do not. The
// first question of a command comes with the warning.
bool user_agrees(Io& io, const std::string& plan, bool warn = true) {
  if (warn)
    io.err << "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n";
  // The question goes to io.err, which keeps it out of the results on io.out. The flush shows it
  // before getline waits.
  io.err << plan << "Continue? [Y/n] " << std::flush;
  std::string answer;
  if (!std::getline(io.in, answer)) {
    io.err << "\n";
    return false;
  }
  // Anything but yes stops: a stray key is no consent.
  return answer.empty() || answer[0] == 'y' || answer[0] == 'Y';
}

int refused(Io& io) {
  io.err << "Aborting on user request.\n";
  return kExitFailure;
}

// One structure serves the different commands, each using the fields its options are bound to.
// Words stay text until the body runs: an empty string marks an argument not given, and errors
// quote what was typed.
struct Arguments {
  I2cOptions options;
  std::string address, reg, mode, length, mask, range, first, last;
  std::vector<std::string> values;
  bool read_probe = false, quick_probe = false;  // detect's -r and -q
  bool read_back = false;                        // set's -r
};

// Draws all 128 addresses but probes only those from first to last; the rest stay blank to keep
// the columns aligned. Silence is an ordinary result, so an empty grid still returns 0.
int detect(Io& io, const Arguments& a) {
  const I2cOptions& options = a.options;
  int first = options.all ? 0x00 : 0x08, last = options.all ? 0x7F : 0x77;
  if (!a.first.empty()) {
    // A lone short FIRST, as in "detect 1", looks like the bus number i2cdetect takes. "0x20"
    // alone has four characters and gets the plainer message below.
    if (a.last.empty() && a.first.size() < 3 &&
        std::isdigit(static_cast<unsigned char>(a.first[0])))
      throw UsageError(
          "takes no bus number (the bus is the port's, chosen with --port): give "
          "both FIRST and LAST, or neither");
    if (a.last.empty()) throw UsageError("give both FIRST and LAST, or neither");
    // FIRST is checked against the default limits and then becomes the lower limit for LAST, so
    // 0x30 0x20 is refused as out of range 0x30-0x77 instead of drawing an empty grid.
    first = number(a.first, "first address", first, last);
    last = number(a.last, "last address", first, last);
  }
  // Nothing else looks at quick_probe: the write probe runs whenever -r is absent, so -q alone
  // changes nothing.
  if (a.read_probe && a.quick_probe) throw UsageError("-r and -q exclude each other");
  const uint8_t code = use_port(io, options.port);
  if (!options.yes &&
      !user_agrees(io, "I will probe " + port_name(code) + ".\nI will probe address range " +
                           hex2(static_cast<unsigned>(first)) + "-" +
                           hex2(static_cast<unsigned>(last)) + ".\n"))
    return refused(io);
  io.out << "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n";
  char cell[16];
  for (int row = 0; row < 128; row += 16) {
    std::snprintf(cell, sizeof cell, "%02x: ", row);
    io.out << cell;
    for (int address = row; address < row + 16; ++address) {
      if (address < first || address > last) {
        io.out << "   ";
        continue;
      }
      const auto chip = static_cast<uint8_t>(address);
      std::snprintf(cell, sizeof cell, "%02x ", address);
      io.out << ((a.read_probe ? bus::probe_read(chip) : bus::probe(chip)) ? cell : "-- ");
    }
    io.out << "\n";
  }
  return 0;
}

struct GetMode {
  const char* letter;
  const char* plan;  // "using ..."
};
constexpr GetMode kGetModes[] = {{"b", "read byte data"},
                                 {"w", "read word data"},
                                 {"c", "write byte/read byte"},
                                 {"i", "read I2C block data"}};

// Settles the mode and byte count first, then reads everything before printing, so a failed read
// puts nothing on io.out.
int get(Io& io, const Arguments& a) {
  refuse_bus_number(a.options, a.address, a.reg, "get");
  const uint8_t chip = chip_address(a.options, a.address);
  const uint8_t reg = byte(a.reg, "register");
  const std::string letter = a.mode.empty() ? "b" : a.mode;
  const GetMode* mode = nullptr;
  for (const GetMode& m : kGetModes)
    if (letter == m.letter) mode = &m;
  if (mode == nullptr)
    throw UsageError("mode " + letter +
                     " is not b (byte), w (word), c (write byte/read byte) or i "
                     "(I2C block)");
  if (!a.length.empty() && letter != "i") throw UsageError("LENGTH goes with mode i only");
  // Only mode i looks at LENGTH, and it takes bus::kBlockMax when that is left out: "get 0x43 0x01
  // i 4" reads 4 bytes, the same without the 4 reads the maximum.
  const size_t count = letter == "w"      ? 2
                       : letter != "i"    ? 1
                       : a.length.empty() ? bus::kBlockMax
                                          : block_length(a.length);
  const uint8_t code = use_port(io, a.options.port);
  if (!a.options.yes &&
      !user_agrees(io, "I will read from " + port_name(code) + ", chip address " + hex2(chip) +
                           ", data address\n" + hex2(reg) + ", using " + mode->plan + ".\n"))
    return refused(io);
  bus::wake(chip);  // a chip just out of reset, as the chip's own commands allow for
  // Mode c sends the register as a command of its own, then reads in a second transaction.
  const auto bytes =
      letter == "c" ? (bus::write_block(chip, reg, {}) ? bus::read_next(chip, 1) : std::nullopt)
                    : bus::read(chip, reg, count);
  // In mode c a register write that fails ends here too, as it yields nullopt without trying the
  // read.
  if (!bytes)
    throw Failure("read failed: no acknowledge from " + hex2(chip) + " on " + port_name(code) +
                  other_polarity_advice(chip));
  if (letter == "w") {
    char word[8];
    // The first byte read is the low half: 0x34 then 0x12 prints as 0x1234.
    std::snprintf(word, sizeof word, "0x%04x", (*bytes)[0] | (*bytes)[1] << 8);
    io.out << word << "\n";
    return 0;
  }
  for (size_t i = 0; i < bytes->size(); ++i) io.out << (i ? " " : "") << hex2((*bytes)[i]);
  io.out << "\n";
  return 0;
}

bool is_set_mode(const std::string& word) {
  return word == "c" || word == "b" || word == "w" || word == "i";
}

// What i2c set is asked to write, checked as i2cset checks it before it goes on the bus.
struct SetPlan {
  std::string letter;       // c, b, w or i
  std::vector<int> values;  // none for c, one for b and w
  // Limits the values and the mask alike, and in set cuts the inverted mask back to the register's
  // width.
  int most;                 // the largest value of the mode
  int mask;                 // 0: no mask
};

SetPlan plan_set(const Arguments& a, uint8_t reg) {
  // A copy, because the mode word is popped off before the rest are read as numbers. Looking for a
  // mode in the last word hides no value, since strtol reads none of these letters as a number.
  std::vector<std::string> texts = a.values;
  SetPlan plan{"", {}, 0xFF, 0};
  // As i2cset: a last word c, b, w or i is the mode, which more than one value needs.
  if (!texts.empty() && is_set_mode(texts.back())) {
    plan.letter = texts.back();
    texts.pop_back();
  } else if (texts.size() > 1) {
    throw UsageError("mode " + texts.back() +
                     " is not c, b, w or i: several values are an I2C block only with mode i "
                     "as the last word");
  }
  // Without a mode word, "set 0x43 0x01" becomes c and "set 0x43 0x01 0x20" becomes b. Several
  // values were already refused above, so i is never implied.
  if (plan.letter.empty()) plan.letter = texts.empty() ? "c" : "b";
  if (plan.letter == "c" && !texts.empty()) throw UsageError("mode c writes no value");
  if (plan.letter != "c" && texts.empty())
    throw UsageError("mode " + plan.letter + " needs a VALUE");
  if (plan.letter != "i" && texts.size() > 1)
    throw UsageError("mode " + plan.letter + " writes one value; mode i writes several");
  if (texts.size() > bus::kBlockMax)
    throw UsageError(std::to_string(texts.size()) + " values: an I2C block holds at most " +
                     std::to_string(bus::kBlockMax));
  // The last register written is reg + size - 1, so the sum may reach 0x100 but not pass it: two
  // values from 0xfe end at 0xff, a third would run over.
  if (reg + texts.size() > 0x100)
    throw UsageError("a block of " + std::to_string(texts.size()) + " values from register " +
                     hex2(reg) + " runs past register 0xff");
  // Masking and reading back work on values[0] alone, so they need a mode with exactly one value.
  const bool single = plan.letter == "b" || plan.letter == "w";
  if (!single && !a.mask.empty()) throw UsageError("-m goes with modes b and w only");
  if (!single && a.read_back) throw UsageError("-r goes with modes b and w only");
  plan.most = plan.letter == "w" ? 0xFFFF : 0xFF;
  for (const std::string& text : texts) plan.values.push_back(number(text, "value", 0, plan.most));
  if (!a.mask.empty()) {
    plan.mask = number(a.mask, "mask", 0, plan.most);
    // SetPlan marks the absence of a mask by 0, so a typed zero would otherwise write the whole
    // value.
    if (plan.mask == 0)
      throw UsageError("mask " + a.mask + " writes no bit: give the bits to write");
  }
  return plan;
}

// "0x%02x", or "0x%04x" for a word.
std::string value_text(const SetPlan& plan, int value) {
  char text[8];
  std::snprintf(text, sizeof text, plan.letter == "w" ? "0x%04x" : "0x%02x", value);
  return text;
}

// Plans and shows the write, wakes the chip, merges in the old bits when there is a mask, writes,
// and compares afterwards when asked. plan stays changeable because the merged value replaces the
// typed one, for the write and the comparison alike.
int set(Io& io, const Arguments& a) {
  refuse_bus_number(a.options, a.address, a.reg, "set");
  const uint8_t chip = chip_address(a.options, a.address);
  const uint8_t reg = byte(a.reg, "register");
  SetPlan plan = plan_set(a, reg);
  std::string data;
  for (int value : plan.values) data += (data.empty() ? "" : " ") + value_text(plan, value);
  const uint8_t code = use_port(io, a.options.port);
  const std::string what = plan.letter == "c"
                               ? "no data.\n"
                               : "data " + data + (plan.mask ? " (masked)" : "") + ", mode " +
                                     (plan.letter == "b"   ? "byte"
                                      : plan.letter == "w" ? "word"
                                                           : "i2c block data") +
                                     ".\n";
  if (!a.options.yes &&
      !user_agrees(io, "I will write to " + port_name(code) + ", chip address " + hex2(chip) +
                           ", data address\n" + hex2(reg) + ", " + what))
    return refused(io);
  bus::wake(chip);  // a chip just out of reset, as get does
  const size_t width = plan.letter == "w" ? 2 : 1;
  // Serves both the mask and the readback, so a word is put together the same way each time, low
  // byte first. An empty result means no acknowledge.
  const auto read_value = [&]() -> std::optional<int> {
    const auto bytes = bus::read(chip, reg, width);
    if (!bytes) return std::nullopt;
    return width == 2 ? (*bytes)[0] | (*bytes)[1] << 8 : (*bytes)[0];
  };
  // A mask keeps the bits it leaves clear as the register holds them; the user sees the
  // value that will go out before it does.
  if (plan.mask) {
    const auto old = read_value();
    if (!old)
      throw Failure("read failed: no acknowledge from " + hex2(chip) + " on " + port_name(code));
    // Takes the masked bits from the new value and the others from the register: value 0x0f, mask
    // 0x3c and old 0xa5 give 0x0c | 0x81 = 0x8d. The last term drops the high bits that ~ sets in
    // an int.
    plan.values[0] = (plan.values[0] & plan.mask) | (*old & ~plan.mask & plan.most);
    // The chip has already been woken and read by now, so a no here holds back only the write.
    if (!a.options.yes &&
        !user_agrees(io,
                     "Old value " + value_text(plan, *old) + ", write mask " +
                         value_text(plan, plan.mask) + ": Will write " +
                         value_text(plan, plan.values[0]) + " to register " + hex2(reg) + "\n",
                     false))
      return refused(io);
  }
  std::vector<uint8_t> bytes;
  if (plan.letter == "w") {
    // Low byte first, to match read_value: 0x1234 goes out as 0x34, then 0x12.
    bytes = {static_cast<uint8_t>(plan.values[0]), static_cast<uint8_t>(plan.values[0] >> 8)};
  } else {
    // Mode c has no values, so bytes stays empty and write_block gets the register alone.
    for (int value : plan.values) bytes.push_back(static_cast<uint8_t>(value));
  }
  // One byte is exactly BUSTAP's three-byte command; a command alone or more bytes go out in
  // one transaction of PINWEAVE's.
  const bool written = plan.letter == "b" ? bus::write(code, chip, reg, bytes[0])
                                          : bus::write_block(chip, reg, bytes);
  if (!written)
    throw Failure("write failed: no acknowledge from " + hex2(chip) + " on " + port_name(code) +
                  other_polarity_advice(chip));
  if (!a.read_back) return 0;
  // plan_set allows -r only with b and w, so values[0] exists and width is the size written.
  const auto back = read_value();
  if (!back)
    throw Failure("readback failed: no acknowledge from " + hex2(chip) + " on " + port_name(code));
  if (*back != plan.values[0])
    throw Failure("data mismatch: wrote " + value_text(plan, plan.values[0]) + ", read back " +
                  value_text(plan, *back));
  io.out << "Value " << value_text(plan, *back) << " written, readback matched\n";
  return 0;
}

// i2cdump's ASCII column: '.' for 0x00 and 0xff, '?' for any other byte that does not print.
char ascii_cell(uint8_t byte) {
  // This test must come first, or both bytes would fall under the next one and show as '?'.
  if (byte == 0x00 || byte == 0xFF) return '.';
  if (byte < 0x20 || byte >= 0x7F) return '?';
  return static_cast<char>(byte);
}

// Reads the whole range before printing, so a failed read leaves no half-drawn grid.
int dump(Io& io, const Arguments& a) {
  // dump has no REG, so the word after the address is MODE: "dump 1 0x43" puts the chip address
  // there.
  refuse_bus_number(a.options, a.address, a.mode, "dump");
  const uint8_t chip = chip_address(a.options, a.address);
  int first = 0x00, last = 0xFF;
  if (!a.range.empty()) {
    // The first dash splits the text. "0x10-" leaves an empty last part, which number refuses, and
    // 0x2f-0x10 fails because first is the lower limit for last.
    const size_t dash = a.range.find('-');
    if (dash == std::string::npos) throw UsageError("-r takes FIRST-LAST, like 0x10-0x2f");
    first = number(a.range.substr(0, dash), "first register", 0x00, 0xFF);
    last = number(a.range.substr(dash + 1), "last register", first, 0xFF);
  }
  if (!a.mode.empty() && a.mode != "b" && a.mode != "byte")
    throw UsageError("mode " + a.mode + " is not offered: dump reads bytes (mode b)");
  const uint8_t code = use_port(io, a.options.port);
  if (!a.options.yes && !user_agrees(io, "I will probe " + port_name(code) + ", address " +
                                             hex2(chip) + ", mode byte\n"))
    return refused(io);
  // Here wake's result is tested, and the read is skipped when the chip stayed silent. Both ends
  // count: 0x10-0x2f asks for 0x2f - 0x10 + 1 = 32 bytes. A full dump is 256, more than a uint8_t
  // holds, hence size_t.
  const auto bytes = bus::wake(chip) ? bus::read(chip, static_cast<uint8_t>(first),
                                                 static_cast<size_t>(last - first + 1))
                                     : std::nullopt;
  if (!bytes)
    throw Failure("no device answered at " + hex2(chip) + " on " + port_name(code) + " (in " +
                  std::to_string(bus::kWakeTries) + " tries)" + other_polarity_advice(chip));
  io.out << "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  char cell[16];
  // Rounds down to the start of a row: first 0x13 begins at row 0x10 with three blank cells.
  for (int row = first & 0xF0; row <= last; row += 16) {
    std::snprintf(cell, sizeof cell, "%02x: ", row);
    io.out << cell;
    std::string ascii;
    for (int i = row; i < row + 16; ++i) {
      if (i < first || i > last) {
        io.out << "   ";
        ascii += ' ';
        continue;
      }
      // bytes begins at first, not at register 0: with first 0x13, register 0x15 is at index 2.
      const uint8_t value = (*bytes)[static_cast<size_t>(i - first)];
      std::snprintf(cell, sizeof cell, "%02x ", value);
      io.out << cell;
      ascii += ascii_cell(value);
    }
    io.out << "   " << ascii << "\n";
  }
  return 0;
}

}  // namespace

void add_i2c(CLI::App& parent, Io& io, Action& chosen) {
  auto* i2c = parent.add_subcommand("i2c", "Talks to any device on the bus, as i2c-tools do");
  i2c->require_subcommand(1);

  // Each command with the options all share, and its chip address when it takes one.
  const auto add = [&](const char* name, const char* help, bool takes_address,
                       int (*body)(Io&, const Arguments&)) {
    auto* command = i2c->add_subcommand(name, help);
    // Options are bound to this object and written when the command line is parsed, after add has
    // returned, so it is held by reference; a local copy would be gone by then. body is captured
    // by value because it is a parameter of add.
    auto& arguments = when_chosen<Arguments>(
        *command, chosen, [&io, body](const Arguments& a) { return body(io, a); });
    add_i2c_options(*command, arguments.options);
    // CLI11 fills positionals in the order they were added, so ADDR must be registered here,
    // before the caller adds REG, MODE or VALUE.
    if (takes_address)
      command->add_option("ADDR", arguments.address, "7-bit chip address, hex (0x43) or decimal")
          ->type_name("")
          ->required();
    return std::pair<CLI::App*, Arguments*>{command, &arguments};
  };
  // Numbers are read by the command, so that an error can show them as typed.
  const auto add_text = [](CLI::App& command, const char* name, std::string& text,
                           const std::string& help) {
    return command.add_option(name, text, help)->type_name("");
  };

  auto [detect_command, detect_arguments] =
      add("detect", "Shows the addresses that answer, in i2cdetect's grid", false, detect);
  detect_command->add_flag("-q", detect_arguments->quick_probe,
                           "Probe by a write of the address (the default)");
  detect_command->add_flag("-r", detect_arguments->read_probe, "Probe by a read of one byte");
  add_text(*detect_command, "FIRST", detect_arguments->first, "First address to probe");
  add_text(*detect_command, "LAST", detect_arguments->last, "Last address to probe");
  auto [get_command, get_arguments] = add("get", "Reads a register, shown as 0x%02x", true, get);
  get_command->footer(
      "MODE as i2cget's: b reads the byte at REG, w the word there (low byte\n"
      "first), c writes REG as a command and reads a byte in a second\n"
      "transaction, i reads LENGTH bytes from REG on in one. The chip is\n"
      "addressed up to " +
      std::to_string(bus::kWakeTries) + " times first, for a chip just out of reset.\n");
  add_text(*get_command, "REG", get_arguments->reg, "Register, 0x00 to 0xff")->required();
  add_text(*get_command, "MODE", get_arguments->mode, "b byte (default), w word, c, i block");
  add_text(*get_command, "LENGTH", get_arguments->length,
           "Bytes of mode i, 1 to " + std::to_string(bus::kBlockMax) + " (" +
               std::to_string(bus::kBlockMax) + ")");
  auto [set_command, set_arguments] =
      add("set", "Writes one or more registers from REG on", true, set);
  set_command->footer(
      "A last word c, b, w or i is the mode, as i2cset's: c writes REG alone\n"
      "as a command (the mode without a VALUE), b a byte (the mode of one\n"
      "value: BUSTAP's three-byte command), w a word (low byte first), i an\n"
      "I2C block of up to " +
      std::to_string(bus::kBlockMax) +
      " values in one transaction, which must end at\n"
      "register 0xff at the latest; several values need mode i. -m MASK\n"
      "writes only the bits it sets, the others as the register holds them,\n"
      "and asks again with the value it will write; -r reads the register\n"
      "back and compares. The chip is addressed up to " +
      std::to_string(bus::kWakeTries) + " times first.\n");
  set_command->add_option("-m", set_arguments->mask, "Write only the bits set in MASK")
      ->type_name("MASK");
  set_command->add_flag("-r", set_arguments->read_back, "Read the value back and compare");
  add_text(*set_command, "REG", set_arguments->reg, "First register, 0x00 to 0xff")->required();
  // Collects the remaining words, mode included; plan_set tells the mode from the values.
  set_command->add_option("VALUE", set_arguments->values, "Values, then the mode c, b, w or i")
      ->type_name("");
  auto [dump_command, dump_arguments] =
      add("dump", "Reads the registers, in i2cdump's layout", true, dump);
  // -r is a read probe in detect, a comparison in set and a range here, each bound to a field of
  // its own.
  dump_command->add_option("-r", dump_arguments->range, "Only registers FIRST-LAST")
      ->type_name("FIRST-LAST");
  add_text(*dump_command, "MODE", dump_arguments->mode, "b, byte (the one mode offered)");
  // Set after the commands, so that theirs do not repeat it.
  i2c->footer(
      "In the layouts of i2cdetect, i2cget, i2cset and i2cdump. Addresses are\n"
      "7-bit, in hex or decimal, 0x08 to 0x77 unless -a. Without -y each asks\n"
      "before it goes on the bus; no, or the end of input, exits 1 without\n"
      "touching it. Numbers are read as i2c-tools read them (0x hex, 0 octal,\n"
      "else decimal); -f is accepted; -- ends the options. Reads go through\n"
      "PINWEAVE's bus routines, a one-register write through BUSTAP's\n"
      "three-byte command.\n");
}

}  // namespace museload::cli
