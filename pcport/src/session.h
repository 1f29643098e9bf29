// The platform's life in one process: the machine is chosen once from the environment, or
// set anew by sim::reset(); at exit the report is written and the machine taken down.
#pragma once

#include "pcport/settings.h"

namespace pcport::session {

// Chooses the machine from the environment unless one is in force already.
void ensure_started();

// The settings of the machine in force, or null before the first start.
const Settings* settings_in_force();

// Puts in force the machine, trace file and report file that `settings` name.
void start(const Settings& settings);

// Takes down the machine started last, if it still runs; at exit the session does it.
void stop_machine();

}  // namespace pcport::session
