// What a machine counted, for the report at exit (PCPORT_REPORT) and the tests. The simulated
// board counts all of it; a machine that cannot read a board's counters reports zeros.
#pragma once

#include <cstdint>
#include <string>

#include "pcport/export.h"

namespace pcport {

struct Summary {
  uint64_t bytes_received = 0;  // stream bytes that entered the buffer
  uint64_t frames = 0;          // MPEG audio frames the decoder played
  uint64_t sync_losses = 0;     // times the decoder lost a confirmed frame sync
  uint64_t bad_frames = 0;      // frames not followed by a frame header where they ended
  uint64_t overruns = 0;        // bytes that arrived into a full buffer (lost)
  uint64_t underruns = 0;       // times the buffer played empty and more of the stream came
  uint64_t partial_bytes = 0;   // stream bytes cut short by a start or stop condition
  uint64_t bus_acked = 0;       // bus transactions whose address the board acknowledged
  uint64_t bus_not_acked = 0;   // bus transactions addressed elsewhere or left unanswered
  uint64_t request_drops = 0;   // times the data request fell
  uint64_t config_writes = 0;   // register writes into the chip's configuration area
  uint64_t buffered = 0;        // bytes in the buffer now
};

// The counters as text, one `name value` line each: the report file's format.
PCPORT_API std::string summary_text(const Summary& summary);

}  // namespace pcport
