// The machines libpcport can stand on, one function per kind. Each builds its machine from
// the settings, replacing the one it built before, and returns its operations.
#pragma once

#include "pcport/pcport.h"
#include "pcport/settings.h"

namespace pcport {

const Machine* make_sim_machine(const Settings& settings);  // sim/machine.cpp
const Machine* make_hw_machine(const Settings& settings);   // hw/

// The machine settings.machine names.
const Machine* make_machine(const Settings& settings);

// Writes vanish, reads return 0xFF: the cost of the dispatch alone, for benchmarks.
const Machine* null_machine();

}  // namespace pcport
