/*
 * Turns the counters into the text that the session writes as its report: one line for each, with
 * its name, a space and the decimal value, so three frames read "frames 3". Counters at zero are
 * written too, in the table's fixed order.
 */
#include "pcport/summary.h"

#include <utility>

namespace pcport {

std::string summary_text(const Summary& s) {
  const std::pair<const char*, uint64_t> lines[] = {
      {"bytes_received", s.bytes_received},
      {"frames", s.frames},
      {"sync_losses", s.sync_losses},
      {"bad_frames", s.bad_frames},
      {"overruns", s.overruns},
      {"underruns", s.underruns},
      {"partial_bytes", s.partial_bytes},
      {"bus_acked", s.bus_acked},
      {"bus_not_acked", s.bus_not_acked},
      {"request_drops", s.request_drops},
      {"config_writes", s.config_writes},
      {"buffered", s.buffered},
  };
  std::string text;
  for (const auto& [name, value] : lines) {
    text += name;
    text += ' ';
    text += std::to_string(value);
    text += '\n';
  }
  return text;
}

}  // namespace pcport
