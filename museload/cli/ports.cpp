// ports: the BIOS table of the machine under the programs, and on a machine that stands on
// this computer's ports or adapters the listing the port diagnostic prints, from the same
// platform function.
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "commands.h"
#include "pcport/listing.h"
#include "pcport/pcport.h"
#include "pcport/settings.h"

namespace museload::cli {

namespace {

std::string table_word(unsigned printer) {
  char text[8];
  const uint16_t word = pcport::bios_table_word(printer);
  if (word == 0) return "none";
  std::snprintf(text, sizeof text, "0x%X", word);
  return text;
}

// "hw or ftdi": the machines the port listing shows something of this computer for.
std::string listing_machines() {
  std::vector<const char*> words;
  for (const pcport::MachineName& machine : pcport::machine_names()) {
    if (machine.lists) words.push_back(machine.word);
  }
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

bool lists(pcport::MachineKind kind) {
  for (const pcport::MachineName& machine : pcport::machine_names()) {
    if (machine.kind == kind) return machine.lists;
  }
  return false;
}

int ports(Io& io) {
  const auto settings = pcport::parse_settings(std::getenv);
  if (const auto* chosen = std::get_if<pcport::Settings>(&settings);
      chosen && lists(chosen->machine)) {
    const pcport::PortListing listing = pcport::list_ports(std::getenv);
    io.out << listing.text;
    // The listing speaks as the port diagnostic; here the command is this one.
    for (std::string problem : listing.problems) {
      for (size_t at = 0; (at = problem.find("pcport_ports", at)) != std::string::npos;)
        problem.replace(at, 12, "museload-cli ports");
      io.err << "museload-cli ports: " << problem << "\n";
    }
    // A machine that finds nothing is refused as any machine that cannot be had.
    return listing.status == 0 ? 0 : kExitUsage;
  }
  // The simulated PC (or settings the platform refuses as it starts).
  start_machine(io);
  io.out << "Simulated PC: parallel ports at 0x378, 0x278 and 0x3BC (PCPORT_MACHINE="
         << listing_machines() << " lists this computer's)\n"
         << "BIOS table: LPT1 " << table_word(0) << ", LPT2 " << table_word(1) << ", LPT3 "
         << table_word(2) << "\n";
  return 0;
}

}  // namespace

void add_ports(CLI::App& parent, Io& io, Action& chosen) {
  auto* command = parent.add_subcommand("ports", "Shows the BIOS table and the computer's ports");
  command->footer(
      "The BIOS table of printer ports the machine reports. With\n"
      "PCPORT_MACHINE=" +
      listing_machines() +
      ", also what pcport_ports shows: each parallel\n"
      "port of this computer with its base address, device file, access\n"
      "method and whether this user may open it, then the USB adapters.\n");
  when_chosen(*command, chosen, [&io] { return ports(io); });
}

}  // namespace museload::cli
