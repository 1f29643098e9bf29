// The port listing of pcport/listing.h, on any system.
#pragma once

#include "pcport/listing.h"
#include "system.h"

namespace pcport::hw {

PortListing list_ports(const Settings& settings, const System& system);

}  // namespace pcport::hw
