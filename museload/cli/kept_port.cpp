// port: the port MUSELOAD keeps in its settings file, shown or set from a terminal. The file
// is written by MUSELOAD's own procedure, the one its port dialog's OK runs.
#include <optional>
#include <ostream>

#include "commands.h"
#include "pcport/printable.h"
#include "port.h"
#include "settings_file.h"

namespace museload::cli {

namespace {

// Covers three cases: 0 is no port, a known code gives its name and number, and an unknown code
// such as 5 reads "port code 5, which names no port".
std::string kept_name(uint8_t code) {
  if (code == 0) return "None (no port)";
  const std::string number = "port code " + std::to_string(code);
  return is_port_code(code) ? port_name(code) + " (" + number + ")"
                            : number + ", which names no port";
}

int kept_port(Io& io, const std::optional<int>& code) {
  const std::string file = pcport::printable(settings_file_name());
  // Loaded in both modes: showing needs the kept code, and setting needs it to say what the file
  // still holds if the save fails.
  LoadSettings();
  const std::string problem = settings_problem();
  // A missing CODE is an empty optional, which differs from CODE 0: the first shows the port, the
  // second keeps None.
  if (!code) {
    if (!problem.empty())
      throw Failure(file + " " + problem + ", so MUSELOAD starts with " + kept_name(0) +
                    ": keep a port with 'museload-cli port CODE'");
    io.out << kept_name(PortCode) << ", kept in " << file << "\n";
    return 0;
  }
  // Taken before PortCode is overwritten, since the failure message below names the earlier port.
  const uint8_t held = PortCode;
  // The validator on CODE lets through only 0 and codes of the port table.
  PortCode = static_cast<uint8_t>(*code);
  // An empty string means the file was written; other text is the reason it was not.
  const std::string why = save_settings();
  if (!why.empty())
    throw Failure(file + " could not be written (" + why + "): it still holds " +
                  (problem.empty() ? kept_name(held) : "no port code"));
  io.out << "Kept " << kept_name(PortCode) << " in " << file << "\n";
  return 0;
}

}  // namespace

void add_kept_port(CLI::App& parent, Io& io, Action& chosen) {
  auto* command = parent.add_subcommand("port", "Shows or sets the port kept in MUSELOAD.INI");
  command->footer(
      "Without CODE, shows the port MUSELOAD.INI keeps for MUSELOAD and for\n"
      "the commands given no --port. With CODE (1, 2, 3 or 17; 0 for None)\n"
      "keeps that one, writing the file exactly as the OK of MUSELOAD's LPT\n"
      "Setup does, in the same place.\n");
  // A reference to the stored value, so what the parser fills in is what the action passes to
  // kept_port().
  auto& code = when_chosen<std::optional<int>>(
      *command, chosen, [&io](const std::optional<int>& code) { return kept_port(io, code); });
  command->add_option("CODE", code, "Port code to keep: 1, 2, 3, 17, or 0 for None")
      ->type_name("")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const std::optional<int> value = decimal(text);
            // 0 is tested by itself because it stands for None, not for an entry of the port
            // table.
            if (value && (*value == 0 || is_port_code(*value))) return {};
            return "\"" + text + "\" is not a port code: use " + port_codes(true);
          },
          "", "port code"));
}

}  // namespace museload::cli
