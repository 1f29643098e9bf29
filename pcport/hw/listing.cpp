/*
 * Builds the text that tells a user which parallel ports exist, how each is reached and which
 * program address it stands for. It runs the same steps as the machine's start: find the ports,
 * keep those the kernel lists, assign them to addresses. Each port is also really opened and
 * claimed for a moment, then let go. Failures go into `problems` with a status: 2 for a failed
 * search or a bad map, 1 when no port fits.
 */
#include "listing.h"

#include <string>

#include "open.h"
#include "pcport/printable.h"
#include "ports.h"
#include "src/hex.h"

namespace pcport::hw {
namespace {

// Looks at the device file's owner without opening it, so it names the route to the port, not
// whether this user may take it. A group without a name is shown by its number.
std::string access_method(const parport& port, const System& system) {
  FileOwner owner;
  std::string file = device_file(port);
  if (system.stat_owner(file.c_str(), &owner) == 0) {
    std::string name = system.group_name(owner.group);
    return "ppdev through " + printable(file) + " (group " +
           (name.empty() ? std::to_string(owner.group) : printable(name)) + ")";
  }
  if (system.may_use_io_ports()) return "raw port I/O (this user is root)";
  return "none: no device file " + printable(file) + " (load it with `sudo modprobe ppdev`)";
}

// Finds out by taking the port for real. A failed take_port has already closed it, so the early
// return needs no cleanup; after a success it must be released and closed here.
std::string may_open(parport* port, const System& system) {
  auto taken = take_port(port, system);
  if (auto* error = std::get_if<std::string>(&taken)) return "no: " + *error;
  system.release(port);
  system.close(port);
  switch (std::get<Hold>(taken)) {
    case Hold::exclusive:
      return "yes, exclusively";
    case Hold::shared:
      return "yes, shared with another driver (unload lp for exclusive use)";
    case Hold::unguarded:
      break;
  }
  return "yes, through raw port I/O, which cannot keep other drivers off the port (load ppdev "
         "for exclusive use)";
}

// What the mapped ports give: the addresses and the BIOS table.
void list_addresses(const std::vector<parport*>& ports, const Settings& settings,
                    PortListing& listing) {
  auto assigned = assign_ports(ports, settings.hw.port_map);
  if (auto* error = std::get_if<std::string>(&assigned)) {
    listing.problems.push_back(*error);
    listing.status = 2;
    return;
  }
  const Slots& slots = std::get<Slots>(assigned);
  listing.text += "Addresses the programs use";
  if (!settings.hw.port_map.empty()) listing.text += ", with PCPORT_MAP=" + settings.hw.port_map;
  listing.text += ":\n";
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    listing.text += "  " + hex(kPortBases[slot]) + " -> " +
                    (slots[slot] ? slots[slot]->name : "no port (writes dropped, reads 0xFF)") +
                    "\n";
  }
  // A table set by the user is shown as given, even where it names an address that has no port.
  auto table = settings.bios_set ? settings.bios : bios_order(slots);
  listing.text += std::string("BIOS table") + (settings.bios_set ? " (PCPORT_BIOS)" : "") +
                  ": LPT1 " + hex(table[0]) + ", LPT2 " + hex(table[1]) + ", LPT3 " +
                  hex(table[2]) + "\n";
  if (slots == Slots{}) {
    listing.problems.push_back(no_address_message(ports));
    listing.status = 1;
  }
}

}  // namespace

PortListing list_ports(const Settings& settings, const System& system) {
  PortListing listing;
  parport_list list{0, nullptr};
  int found = system.find_ports(&list, 0);
  if (found != E1284_OK) {
    listing.problems.push_back("libieee1284 could not list the ports (error " +
                               std::to_string(found) + ")");
    listing.status = 2;
    return listing;
  }
  std::vector<parport*> ports = system_ports(list, system);
  if (ports.empty()) {
    listing.problems.push_back(no_port_message(system));
    listing.status = 1;
  } else {
    listing.text += "Parallel ports of this computer:\n";
    for (parport* port : ports) {
      listing.text += "  " + describe(*port) + "\n    access: " + access_method(*port, system) +
                      "\n    this user may open it: " + may_open(port, system) + "\n";
    }
    list_addresses(ports, settings, listing);
  }
  // `ports` points into `list`, so the list may be freed only once the text is complete.
  system.free_ports(&list);
  return listing;
}

}  // namespace pcport::hw
