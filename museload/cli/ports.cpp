// ports: the BIOS table of the machine under the programs, and on real ports the listing
// the port diagnostic prints, from the same platform function.
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <variant>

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

int ports(Io& io) {
  const auto settings = pcport::parse_settings(std::getenv);
  if (const auto* chosen = std::get_if<pcport::Settings>(&settings);
      chosen && chosen->machine != pcport::MachineKind::sim) {
    const pcport::PortListing listing = pcport::list_ports(std::getenv);
    io.out << listing.text;
    for (const std::string& problem : listing.problems)
      io.err << "museload-cli ports: " << problem << "\n";
    return listing.status == 0 ? 0 : kExitFailure;
  }
  // The simulated PC (or settings the platform refuses as it starts).
  start_machine(io);
  io.out << "Simulated PC: parallel ports at 0x378, 0x278 and 0x3BC (PCPORT_MACHINE=hw lists "
            "this computer's)\n"
         << "BIOS table: LPT1 " << table_word(0) << ", LPT2 " << table_word(1) << ", LPT3 "
         << table_word(2) << "\n";
  return 0;
}

}  // namespace

void add_ports(CLI::App& parent, Io& io, Action& chosen) {
  auto* command = parent.add_subcommand("ports", "Shows the BIOS table and the computer's ports");
  command->footer(
      "The BIOS table of printer ports the machine reports. With\n"
      "PCPORT_MACHINE=hw, each parallel port of this computer with its base\n"
      "address, device file, access method and whether this user may open it,\n"
      "as pcport_ports shows them.\n");
  when_chosen(*command, chosen, [&io] { return ports(io); });
}

}  // namespace museload::cli
