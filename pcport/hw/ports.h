// Which of the system's parallel ports stands for each I/O address the programs use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pcport/lpt.h"
#include "system.h"

namespace pcport::hw {

// The port each slot of kPortBases reaches, or nullptr.
using Slots = std::array<parport*, 3>;

// The ports of `list` that the kernel has: libieee1284 also lists the three legacy addresses
// as guesses when the kernel knows no port at all.
std::vector<parport*> system_ports(const parport_list& list, const System& system);

// Each address reaches the port at that base address, unless `map` (PCPORT_MAP:
// "0x378=parport1,0x278=0xD010") sends it elsewhere. Returns the error text of a bad map.
std::variant<Slots, std::string> assign_ports(const std::vector<parport*>& ports,
                                              const std::string& map);

// The BIOS table of the mapped ports in the order a PC BIOS numbers them: 0x3BC first,
// then 0x378, then 0x278; 0 where there is none.
std::array<uint16_t, 3> bios_order(const Slots& slots);

// "parport0 at 0x378 (/dev/parport0)".
std::string describe(const parport& port);
// The ports described one after the other, or "none".
std::string describe_all(const std::vector<parport*>& ports);

}  // namespace pcport::hw
