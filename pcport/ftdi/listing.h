// The FTDI adapters in the port listing (pcport/listing.h), beside the parallel ports.
#pragma once

#include "library.h"
#include "pcport/listing.h"

namespace pcport::ftdi {

// Each adapter with its chip, serial, place and IDs, whether the machine can use it and
// whether this user may open it; nothing is opened. The adapter PCPORT_MACHINE=ftdi would
// choose, or why it would choose none, as a problem when that machine is chosen.
void list_adapters(const Settings& settings, const Library& lib, PortListing& listing);

}  // namespace pcport::ftdi
