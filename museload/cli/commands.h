// The commands, one registration function each: it adds the command with its options to
// `parent` and, when the command is chosen, sets `chosen` to what runs it.
#pragma once

#include <memory>

#include "cli.h"

namespace museload::cli {

// Makes `body` what runs when `command` is chosen.
inline void when_chosen(CLI::App& command, Action& chosen, Action body) {
  command.callback([&chosen, body = std::move(body)] { chosen = body; });
}

// The same for a command whose options fill an `Arguments`: returns the one the command owns,
// for the caller to bind its options to; `body(arguments)` runs when it is chosen.
template <class Arguments, class Body>
Arguments& when_chosen(CLI::App& command, Action& chosen, Body body) {
  auto arguments = std::make_shared<Arguments>();
  when_chosen(command, chosen, [arguments, body] { return body(*arguments); });
  return *arguments;
}

void add_send(CLI::App& parent, Io& io, Action& chosen);
void add_init(CLI::App& parent, Io& io, Action& chosen);
void add_chip_controls(CLI::App& parent, Io& io, Action& chosen);  // play, pause, mute, volume
void add_info(CLI::App& parent, Io& io, Action& chosen);
void add_i2c(CLI::App& parent, Io& io, Action& chosen);
void add_detect(CLI::App& parent, Io& io, Action& chosen);
void add_ports(CLI::App& parent, Io& io, Action& chosen);
void add_status(CLI::App& parent, Io& io, Action& chosen);
void add_lines(CLI::App& parent, Io& io, Action& chosen);
void add_kept_port(CLI::App& parent, Io& io, Action& chosen);  // port

}  // namespace museload::cli
