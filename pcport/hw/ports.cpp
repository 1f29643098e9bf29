/*
 * Decides which system port stands for each address the programs use. system_ports picks the
 * candidates, assign_ports fills the slots, first from the user's map and then by matching base
 * addresses, and bios_order derives the printer table from the result. A slot's index is the index
 * of its address in kPortBases, and a null slot means no port. The port pointers are borrowed from
 * the libieee1284 list, so they are valid only until that list is freed.
 */
#include "ports.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "pcport/printable.h"
#include "src/hex.h"
#include "src/words.h"

namespace pcport::hw {
namespace {

std::string map_form() {
  return "write PCPORT_MAP as ADDRESS=PORT entries separated by commas, where ADDRESS is " +
         port_bases_text() +
         " and PORT a device name or base address, e.g. PCPORT_MAP=" + hex(kPortBases[0]) +
         "=parport1," + hex(kPortBases[1]) + "=0xD010";
}

// Strips spaces and tabs at both ends; text of nothing else becomes empty. For " 0x378 " the first
// kept index is 1 and the last 5, so 5 characters remain.
std::string trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Compares numbers, not spelling. Text that does not parse and an address outside kPortBases both
// give no slot.
std::optional<size_t> slot_of(const std::string& text) {
  auto value = parse_hex(text, 0xFFFF);
  if (!value) return {};
  for (size_t slot = 0; slot < kPortBases.size(); ++slot) {
    if (*value == kPortBases[slot]) return slot;
  }
  return {};
}

// A device name ("parport1", "/dev/parport1") or a base address ("0xD010").
std::variant<parport*, std::string> find_target(const std::vector<parport*>& ports,
                                                const std::string& entry,
                                                const std::string& target) {
  // A target that parses as hex is compared with base addresses alone; any other must equal the
  // port's name or file name exactly. The first match wins.
  auto base = parse_hex(target, UINT32_MAX);
  for (parport* port : ports) {
    bool named = target == port->name || (port->filename && target == port->filename);
    if (base ? port->base_addr == *base : named) return port;
  }
  std::string what =
      base ? "no port at base address " + hex(*base) : "no port " + printable(target);
  return "PCPORT_MAP entry \"" + printable(entry) + "\": the system has " + what +
         "; its ports: " + describe_all(ports) +
         ". Map to one of these (the diagnostic pcport_ports lists them)";
}

}  // namespace

std::string describe(const parport& port) {
  std::string text = printable(port.name) + " at " + hex(port.base_addr);
  // libieee1284 leaves the name empty when it cannot open the device file.
  if (port.filename && *port.filename) text += " (" + printable(port.filename) + ")";
  return text;
}

std::string describe_all(const std::vector<parport*>& ports) {
  if (ports.empty()) return "none";
  std::string text;
  for (parport* port : ports) text += (text.empty() ? "" : ", ") + describe(*port);
  return text;
}

// Drops ports that libieee1284 reports but the kernel does not list, and keeps the order of the
// rest.
std::vector<parport*> system_ports(const parport_list& list, const System& system) {
  std::vector<parport*> ports;
  for (int i = 0; i < list.portc; ++i) {
    if (system.kernel_lists(list.portv[i]->name)) ports.push_back(list.portv[i]);
  }
  return ports;
}

// The first bad map entry ends the work with its error text, so a caller never sees a partly
// applied map. Addresses the map leaves out still get the port that sits there, if it is free.
std::variant<Slots, std::string> assign_ports(const std::vector<parport*>& ports,
                                              const std::string& map) {
  Slots slots{};
  std::array<bool, 3> mapped{};
  // A blank map must skip the loop, which would otherwise read it as one entry without "=".
  if (!trim(map).empty()) {
    size_t start = 0;
    // With `<=`, a trailing comma counts as an empty last entry and is refused. "0x378=parport1"
    // has 14 characters: no comma is found, so `start` becomes 15 and the loop ends. With a comma
    // added the length is 15, and `start` at 15 gives one more, empty entry.
    while (start <= map.size()) {
      size_t comma = std::min(map.find(',', start), map.size());
      std::string entry = trim(map.substr(start, comma - start));
      start = comma + 1;
      size_t equals = entry.find('=');
      if (equals == std::string::npos) {
        return "PCPORT_MAP entry \"" + printable(entry) + "\" has no \"=\"; " + map_form();
      }
      std::string address = trim(entry.substr(0, equals));
      std::string target = trim(entry.substr(equals + 1));
      auto slot = slot_of(address);
      if (!slot) {
        return "PCPORT_MAP entry \"" + printable(entry) + "\": \"" + printable(address) +
               "\" is not an address the programs use; " + map_form();
      }
      if (target.empty()) {
        return "PCPORT_MAP entry \"" + printable(entry) + "\" names no port; " + map_form();
      }
      if (mapped[*slot]) {
        return "PCPORT_MAP maps " + hex(kPortBases[*slot]) + " twice; give each address once";
      }
      auto found = find_target(ports, entry, target);
      if (auto* error = std::get_if<std::string>(&found)) return *error;
      parport* port = std::get<parport*>(found);
      for (size_t other = 0; other < slots.size(); ++other) {
        if (slots[other] == port) {
          return "PCPORT_MAP maps " + printable(port->name) + " to both " + hex(kPortBases[other]) +
                 " and " + hex(kPortBases[*slot]) + "; a port can stand for one address only";
        }
      }
      slots[*slot] = port;
      mapped[*slot] = true;
    }
  }
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    if (mapped[slot]) continue;
    for (parport* port : ports) {
      // A port mapped to another address must not also serve its own. If the port at 0x378 is
      // mapped to 0x278, the 0x378 slot stays empty unless another port has that base.
      bool taken = std::find(slots.begin(), slots.end(), port) != slots.end();
      if (!taken && port->base_addr == kPortBases[slot]) {
        slots[slot] = port;
        break;
      }
    }
  }
  return slots;
}

// Closes the gaps: with slot 2 empty and the others filled, the table is kPortBases[0],
// kPortBases[1], 0. Zero marks a printer that is not there.
std::array<uint16_t, 3> bios_order(const Slots& slots) {
  std::array<uint16_t, 3> table{};
  size_t next = 0;
  constexpr size_t kBiosOrder[] = {2, 0, 1};
  for (size_t slot : kBiosOrder) {
    if (slots[slot]) table[next++] = kPortBases[slot];
  }
  return table;
}

}  // namespace pcport::hw
