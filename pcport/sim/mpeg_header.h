// What an MPEG audio frame header says about the frame it starts.
#pragma once

#include <cstdint>
#include <optional>

namespace pcport::sim {

struct FrameInfo {
  uint32_t bytes;     // whole frame, header and padding included
  uint32_t bit_rate;  // bits per second
};

// The frame that the four bytes `header` (first byte in the top eight bits) start, or nothing
// when they are no valid MPEG 1, 2 or 2.5 layer I to III header with a listed bit rate.
std::optional<FrameInfo> parse_frame_header(uint32_t header);

}  // namespace pcport::sim
