/*
 * Turns a port choice into a selected, ready port, and holds the port table lookups the commands
 * share. The option's validator checks --port while the command line is parsed; use_port() runs
 * later, when the chosen command starts, and falls back to the code in the settings file if none
 * was given. It then starts the machine, sets the polarity and selects the port, so a command must
 * call it before it uses the bus. Failures to find a port are thrown with advice on how to choose
 * one.
 */
#include "port.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "bus.h"
#include "commands.h"
#include "pcport/lpt.h"
#include "pcport/printable.h"
#include "pinweave.h"
#include "settings_file.h"

namespace museload::cli {

namespace {

// Built during static initialisation from the port table and then reused in each message that
// lists the codes --port takes.
const std::string kCodes = port_codes(false);

}  // namespace

std::string port_codes(bool with_none) {
  std::vector<const pcport::LptPort*> ports;
  for (const pcport::LptPort& port : pcport::kLptPorts) ports.push_back(&port);
  // Sorts pointers, so the table itself keeps its order.
  std::sort(ports.begin(), ports.end(), [](auto* a, auto* b) { return a->code < b->code; });
  std::string text;
  for (size_t i = 0; i < ports.size(); ++i) {
    // The last port is joined with " or " only when None is not to follow. Four ports read "a, b,
    // c or d"; with None they read "a, b, c, d or 0 (None)".
    const bool last = i + 1 == ports.size() && !with_none;
    text += i == 0 ? "" : last ? " or " : ", ";
    // An LPT that two codes share is told apart by its address.
    const auto same_lpt = std::count_if(ports.begin(), ports.end(),
                                        [&](auto* other) { return other->lpt == ports[i]->lpt; });
    text += std::to_string(ports[i]->code) + " (" +
            (same_lpt > 1 ? ports[i]->name : "LPT" + std::to_string(ports[i]->lpt)) + ")";
  }
  return with_none ? text + " or 0 (None)" : text;
}

// The parser writes into port after this returns, so port must outlive the parsing.
void add_port_option(CLI::App& command, PortOption& port) {
  command.add_option("--port", port.code, "Port code 1, 2, 3 or 17; else MUSELOAD.INI's")
      ->type_name("CODE")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const std::optional<int> code = decimal(text);
            if (code && pcport::find_lpt_port(*code) != nullptr) return {};
            return "\"" + text + "\" is not a port code: use " + kCodes;
          },
          "", "port code"));
  command.add_flag("--inverted", port.inverted, "The board is behind a line-inverting interface");
}

CLI::App& add_port_command(CLI::App& parent, const char* name, const char* help, const char* footer,
                           Io& io, Action& chosen, PortBody body) {
  auto* command = parent.add_subcommand(name, help);
  command->footer(footer);
  add_port_option(*command,
                  when_chosen<PortOption>(*command, chosen, [&io, body](const PortOption& port) {
                    return body(io, port);
                  }));
  return *command;
}

uint8_t use_port(const Io& io, const PortOption& port) {
  uint8_t code = static_cast<uint8_t>(port.code);
  // 0 stands for no --port given, so the kept code is used instead.
  if (code == 0) {
    LoadSettings();
    code = PortCode;
    // A problem with the file is reported only when it left no code; without one, a code of 0 gets
    // the plainer message below.
    if (const std::string problem = settings_problem(); code == 0 && !problem.empty())
      throw Failure("no port chosen: " + pcport::printable(settings_file_name()) + " " + problem +
                    "; give --port CODE, " + kCodes +
                    ", or choose the port in MUSELOAD's LPT Setup and press OK");
    if (code == 0)
      throw Failure("no port chosen: give --port CODE, " + kCodes +
                    ", or choose the port in MUSELOAD's LPT Setup and press OK");
    // A code from the file has not passed the option's validator, so it is looked up here.
    if (pcport::find_lpt_port(code) == nullptr)
      throw Failure(pcport::printable(settings_file_name()) + " holds port code " +
                    std::to_string(code) + ", which names no port: give --port CODE, " + kCodes +
                    ", or choose the port again in MUSELOAD's LPT Setup");
  }
  // The download engine reaches PINWEAVE through MUSELOAD's binding, which loads the very
  // library this program is linked with: one selection serves both roads.
  start_machine(io);
  // Set on each call, also to false, and before the port is selected.
  bus::set_inverted(port.inverted);
  ::SetPrinterAddress_(code);
  return code;
}

// Accepts digits only, over the whole text: "017" gives 17, while "3x", "+3", "-1", an empty text
// and a number too large for int give nothing.
std::optional<int> decimal(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (text.empty() || text[0] == '-' || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

bool is_port_code(int code) {
  return pcport::find_lpt_port(code) != nullptr;
}

std::string port_name(uint8_t code) {
  const pcport::LptPort* port = pcport::find_lpt_port(code);
  return port ? port->name : "port code " + std::to_string(code);
}

// An unknown code gives 0, which callers must not take for a real base address.
uint16_t port_base(uint8_t code) {
  const pcport::LptPort* port = pcport::find_lpt_port(code);
  return port ? port->base : 0;
}

}  // namespace museload::cli
