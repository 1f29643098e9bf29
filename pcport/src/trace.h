// The tracing machine: when a trace is on, `active` points at it, and it writes one line per
// operation before handing the call to the machine underneath.
#pragma once

#include <string>

#include "pcport/pcport.h"
#include "pcport/sim.h"

namespace pcport::trace {

// Makes `machine` the one underneath and points `active` at the right one.
void route(const Machine* machine);

// Appends to `path` from now on, or stops the file trace when it is empty. Returns an error
// text, empty on success.
std::string to_file(const std::string& path);

void memory_begin();
TraceLines memory_take();

}  // namespace pcport::trace
