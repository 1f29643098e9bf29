// The tracing machine: when a trace is on, `active` points at it, and it writes one line per
// operation before handing the call to the machine underneath.
#pragma once

#include <memory>

#include "output.h"
#include "pcport/pcport.h"
#include "pcport/sim.h"

namespace pcport::trace {

// Makes `machine` the one underneath and points `active` at the right one.
void route(const Machine* machine);

// Writes to `trace` from now on, or to no file when it is null; the file written so far is
// closed, and a failed write of it told.
void to_file(std::unique_ptr<output::File> trace);

void memory_begin();
TraceLines memory_take();

}  // namespace pcport::trace
