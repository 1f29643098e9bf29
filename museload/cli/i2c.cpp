// i2c detect, get, set and dump, in the layouts and manners of i2c-tools' i2cdetect, i2cget,
// i2cset and i2cdump, on the bus of the parallel port. One difference: an answer of no, or
// the end of input, at the question exits 1, not 0, since nothing was done.
#include <cstdio>
#include <istream>
#include <ostream>

#include "bus.h"
#include "commands.h"
#include "port.h"

namespace museload::cli {

namespace {

struct I2cOptions {
  PortOption port;
  bool yes = false;
  bool all = false;  // -a: addresses outside 0x08 to 0x77 too
};

void add_i2c_options(CLI::App& command, I2cOptions& options) {
  add_port_option(command, options.port);
  command.add_flag("-y", options.yes, "Do not ask before going on the bus");
  command.add_flag("-a", options.all, "Allow addresses 0x00-0x07 and 0x78-0x7f too");
}

std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

uint8_t chip_address(const I2cOptions& options, int address) {
  const int first = options.all ? 0x00 : 0x08, last = options.all ? 0x7F : 0x77;
  if (address < first || address > last)
    throw UsageError("chip address " + hex2(static_cast<unsigned>(address)) + " is out of range " +
                     hex2(first) + "-" + hex2(last) +
                     (options.all ? "" : " (-a allows 0x00-0x7f)"));
  return static_cast<uint8_t>(address);
}

// i2c-tools' question: Enter or y goes on, n does not, and so does the end of input.
bool user_agrees(Io& io, const std::string& plan) {
  io.err << "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
         << plan << "Continue? [Y/n] " << std::flush;
  std::string answer;
  if (!std::getline(io.in, answer)) {
    io.err << "\n";
    return false;
  }
  return answer.empty() || (answer[0] != 'n' && answer[0] != 'N');
}

int refused(Io& io) {
  io.err << "Aborting on user request.\n";
  return kExitFailure;
}

void add_byte_argument(CLI::App& command, const char* name, int& value, const char* help) {
  command.add_option(name, value, help)->required()->check(CLI::Range(0x00, 0xFF).description(""));
}

int detect(Io& io, const I2cOptions& options) {
  const uint8_t code = use_port(io, options.port);
  const int first = options.all ? 0x00 : 0x08, last = options.all ? 0x7F : 0x77;
  if (!options.yes &&
      !user_agrees(io, "I will probe " + port_name(code) + ".\nI will probe address range " +
                           hex2(first) + "-" + hex2(last) + ".\n"))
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
      std::snprintf(cell, sizeof cell, "%02x ", address);
      io.out << (bus::probe(static_cast<uint8_t>(address)) ? cell : "-- ");
    }
    io.out << "\n";
  }
  return 0;
}

int get(Io& io, const I2cOptions& options, int address, int reg) {
  const uint8_t chip = chip_address(options, address);
  const uint8_t code = use_port(io, options.port);
  if (!options.yes &&
      !user_agrees(io, "I will read from " + port_name(code) + ", chip address " + hex2(chip) +
                           ", data address\n" + hex2(static_cast<unsigned>(reg)) +
                           ", using read byte data.\n"))
    return refused(io);
  bus::wake(chip);  // a chip just out of reset, as the chip's own commands allow for
  const auto bytes = bus::read(chip, static_cast<uint8_t>(reg), 1);
  if (!bytes)
    throw Failure("read failed: no acknowledge from " + hex2(chip) + " on " + port_name(code));
  io.out << hex2((*bytes)[0]) << "\n";
  return 0;
}

int set(Io& io, const I2cOptions& options, int address, int reg, const std::vector<int>& values) {
  const uint8_t chip = chip_address(options, address);
  const uint8_t code = use_port(io, options.port);
  std::string data;
  std::vector<uint8_t> bytes;
  for (int value : values) {
    data += (data.empty() ? "" : " ") + hex2(static_cast<unsigned>(value));
    bytes.push_back(static_cast<uint8_t>(value));
  }
  const bool one = bytes.size() == 1;
  if (!options.yes &&
      !user_agrees(io, "I will write to " + port_name(code) + ", chip address " + hex2(chip) +
                           ", data address\n" + hex2(static_cast<unsigned>(reg)) + ", data " +
                           data + ", mode " + (one ? "byte" : "i2c block data") + ".\n"))
    return refused(io);
  // One value is exactly BUSTAP's three-byte command; more go out in one transaction.
  const bool written = one ? bus::write(code, chip, static_cast<uint8_t>(reg), bytes[0])
                           : bus::write_block(chip, static_cast<uint8_t>(reg), bytes);
  if (!written)
    throw Failure("write failed: no acknowledge from " + hex2(chip) + " on " + port_name(code));
  return 0;
}

// i2cdump's ASCII column: '.' for 0x00 and 0xff, '?' for any other byte that does not print.
char ascii_cell(uint8_t byte) {
  if (byte == 0x00 || byte == 0xFF) return '.';
  if (byte < 0x20 || byte >= 0x7F) return '?';
  return static_cast<char>(byte);
}

int dump(Io& io, const I2cOptions& options, int address) {
  const uint8_t chip = chip_address(options, address);
  const uint8_t code = use_port(io, options.port);
  if (!options.yes && !user_agrees(io, "I will probe " + port_name(code) + ", address " +
                                           hex2(chip) + ", mode byte\n"))
    return refused(io);
  const auto bytes = bus::read(chip, 0x00, 256);
  io.out << "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n";
  char cell[16];
  for (int row = 0; row < 256; row += 16) {
    std::snprintf(cell, sizeof cell, "%02x: ", row);
    io.out << cell;
    std::string ascii;
    for (int i = row; i < row + 16; ++i) {
      if (!bytes) {
        io.out << "XX ";
        ascii += 'X';
        continue;
      }
      std::snprintf(cell, sizeof cell, "%02x ", (*bytes)[static_cast<size_t>(i)]);
      io.out << cell;
      ascii += ascii_cell((*bytes)[static_cast<size_t>(i)]);
    }
    io.out << "   " << ascii << "\n";
  }
  return bytes ? 0 : kExitFailure;
}

}  // namespace

void add_i2c(CLI::App& parent, Io& io, Action& chosen) {
  auto* i2c = parent.add_subcommand("i2c", "Talks to any device on the bus, as i2c-tools do");
  i2c->require_subcommand(1);

  struct Arguments {
    I2cOptions options;
    int address = 0, reg = 0;
    std::vector<int> values;
  };
  // Each command with the options all share, and its chip address when it takes one.
  const auto add = [&](const char* name, const char* help, bool takes_address, auto body) {
    auto* command = i2c->add_subcommand(name, help);
    auto& arguments = when_chosen<Arguments>(
        *command, chosen, [&io, body](const Arguments& a) { return body(io, a); });
    add_i2c_options(*command, arguments.options);
    if (takes_address)
      command->add_option("ADDR", arguments.address, "7-bit chip address, hex (0x43) or decimal")
          ->required();
    return std::pair<CLI::App*, Arguments*>{command, &arguments};
  };

  add("detect", "Shows the addresses that answer, in i2cdetect's grid", false,
      [](Io& io, const Arguments& a) { return detect(io, a.options); });
  auto [get_command, get_arguments] =
      add("get", "Reads one register, shown as 0x%02x", true,
          [](Io& io, const Arguments& a) { return get(io, a.options, a.address, a.reg); });
  add_byte_argument(*get_command, "REG", get_arguments->reg, "Register, 0x00 to 0xff");
  auto [set_command, set_arguments] = add(
      "set", "Writes one or more registers from REG on", true,
      [](Io& io, const Arguments& a) { return set(io, a.options, a.address, a.reg, a.values); });
  set_command->footer(
      "One value goes out as BUSTAP's three-byte command, more in one\n"
      "transaction.\n");
  add_byte_argument(*set_command, "REG", set_arguments->reg, "First register, 0x00 to 0xff");
  set_command->add_option("VALUE", set_arguments->values, "Values, 0x00 to 0xff each")
      ->required()
      ->check(CLI::Range(0x00, 0xFF).description(""));
  add("dump", "Reads all 256 registers, in i2cdump's layout", true,
      [](Io& io, const Arguments& a) { return dump(io, a.options, a.address); });
  // Set after the commands, so that theirs do not repeat it.
  i2c->footer(
      "In the layouts of i2cdetect, i2cget, i2cset and i2cdump. Addresses are\n"
      "7-bit, in hex or decimal, 0x08 to 0x77 unless -a. Without -y each asks\n"
      "before it goes on the bus; no, or the end of input, exits 1 without\n"
      "touching it. Reads go through PINWEAVE's bus routines, a one-register\n"
      "write through BUSTAP's three-byte command.\n");
}

}  // namespace museload::cli
