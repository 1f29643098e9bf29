// The port listing of ports.h, on any system.
#pragma once

#include "pcport/ports.h"
#include "system.h"

namespace pcport::hw {

PortListing list_ports(const Settings& settings, const System& system);

}  // namespace pcport::hw
