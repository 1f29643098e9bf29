// Whether a program's end waits for the board. At `realtime` pace the simulated board plays on
// after the last byte a program sends, as a real one does, and a program that ends waits at
// exit until the board has played all it holds, so that its sound and its report are whole
// (the report then says `buffered 0`). A program that its user ends at a moment of their own
// choosing, by closing its window, would rather end at once, the sound still playing cut: it
// defines pcport_ending_waits() to return 0, and exports it to the dynamic symbol table (link
// with -Wl,--export-dynamic-symbol=pcport_ending_waits). The platform looks it up by name
// when the program ends, so a program without it needs nothing, and waits.
#pragma once

#include "pcport/export.h"

extern "C" int pcport_ending_waits(void);

namespace pcport {

// A program's stop handler calls this (it is async-signal-safe): from then on the platform
// waits for nothing its user may be kept waiting by. A write to an output whose reader has
// stopped reading ends as a failed write, told naming the file, and the board's play-out at
// exit is cut, as if the program had defined pcport_ending_waits() to return 0. A failed
// write then leaves the exit status to the program, which gives the status of a stop.
PCPORT_API void end_waits();

}  // namespace pcport
