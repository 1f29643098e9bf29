// Getting hold of a port, and the words for each way that can fail.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "system.h"

namespace pcport::hw {

// How a port is held once it is claimed.
enum class Hold {
  exclusive,  // through ppdev, with no other driver on the port
  shared,     // through ppdev, beside another driver (such as lp) that waits its turn
  unguarded,  // raw port I/O, which cannot keep other drivers off the lines
};

// Opens and claims `port` for pin-level access, exclusively where the system allows it.
// Returns the error text naming the port, why it cannot be had and the fix; the port is
// left closed then.
std::variant<Hold, std::string> take_port(parport* port, const System& system);

// Why `port` cannot be had, read from its device file.
std::string why_refused(const parport& port, const System& system);

// The system lists no parallel port.
std::string no_port_message(const System& system);
// Ports exist, but none stands for 0x378, 0x278 or 0x3BC.
std::string no_address_message(const std::vector<parport*>& ports);

// The device file of `port`: libieee1284's name for it, or /dev/<name>.
std::string device_file(const parport& port);

}  // namespace pcport::hw
