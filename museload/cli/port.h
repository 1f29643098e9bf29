// The port a command works on: the one given with --port, else the one MUSELOAD keeps in its
// settings file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli.h"

namespace museload::cli {

struct PortOption {
  int code = 0;           // 0 = not given
  bool inverted = false;  // the board is behind an interface that inverts both lines
};

// Adds --port CODE and --inverted to `command`.
void add_port_option(CLI::App& command, PortOption& port);

// Adds the command `name` whose one option is --port; when it is chosen, `body` runs with it.
using PortBody = int (*)(Io& io, const PortOption& port);
CLI::App& add_port_command(CLI::App& parent, const char* name, const char* help, const char* footer,
                           Io& io, Action& chosen, PortBody body);

// The port code to use, selected in PINWEAVE, with the machine started. Throws Failure when
// there is none.
uint8_t use_port(const Io& io, const PortOption& port);

// A port code as typed: decimal digits only (no sign, no blanks, 021 is 21), or empty.
std::optional<int> decimal(const std::string& text);

// "1 (LPT1 at 0x378), 2 (LPT2), 3 (LPT3) or 17 (LPT1 at 0x3BC)", from the table of ports;
// `with_none` adds "or 0 (None)".
std::string port_codes(bool with_none);

// Whether `code` names a port of the dialog (1, 2, 3, 17).
bool is_port_code(int code);

// "LPT1 at 0x378" for a port code of the dialog.
std::string port_name(uint8_t code);
// The data register of a port code.
uint16_t port_base(uint8_t code);

}  // namespace museload::cli
