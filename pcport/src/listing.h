// The port listing of pcport/listing.h, from any table of machines.
#pragma once

#include <span>

#include "backends.h"

namespace pcport {

// What each row that lists finds, in the rows' order: every row's text, and the problems and
// status of the machine `settings` choose, or of the first row that lists when that machine
// lists nothing.
PortListing list_ports(const Settings& settings, std::span<const BackendRow> rows);

}  // namespace pcport
