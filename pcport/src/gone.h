// What pcport::machine_gone() answers (pcport/gone.h), set by the machine that went away and
// cleared when it stops.
#pragma once

namespace pcport {

void set_machine_gone(bool gone);

}  // namespace pcport
