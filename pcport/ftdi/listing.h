// The FTDI adapters in the port listing (pcport/listing.h), beside the parallel ports.
#pragma once

#include "library.h"
#include "pcport/listing.h"

namespace pcport::ftdi {

// Each adapter with its chip, serial, place and IDs, whether the machine can use it and
// whether this user may open it; nothing is opened. When the machine is `chosen`, also the
// adapter it would use, or why it would find none (a problem, status 1).
PortListing list_adapters(const Settings& settings, bool chosen, const Library& lib);

// The same on libftdi1, loaded now; without it, a problem saying so (status 2).
PortListing list_adapters(const Settings& settings, bool chosen);

}  // namespace pcport::ftdi
