// The commands, one registration function each: it adds the command with its options to
// `parent` and, when the command is chosen, sets `chosen` to what runs it.
#pragma once

#include "cli.h"

namespace museload::cli {

void add_send(CLI::App& parent, Io& io, Action& chosen);
void add_init(CLI::App& parent, Io& io, Action& chosen);
void add_chip_controls(CLI::App& parent, Io& io, Action& chosen);  // play, pause, mute, volume
void add_info(CLI::App& parent, Io& io, Action& chosen);
void add_i2c(CLI::App& parent, Io& io, Action& chosen);
void add_detect(CLI::App& parent, Io& io, Action& chosen);
void add_ports(CLI::App& parent, Io& io, Action& chosen);
void add_status(CLI::App& parent, Io& io, Action& chosen);
void add_lines(CLI::App& parent, Io& io, Action& chosen);

}  // namespace museload::cli
