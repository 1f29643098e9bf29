// The timed write of the probes: a port write followed by a counted wait whose length the
// last bus command chose.
#pragma once

#include <cstdint>

namespace bustap {

extern uint8_t DelayFactor;  // set by every COMMANDOUT and COMMANDIN, 0 until then

// Passes of the wait after one probe write: 33 x DelayFactor - 32 in 16 bits, never 0.
uint16_t delay_passes();

// Writes `value` to `address`, then counts down delay_passes() passes.
void PortOutAndDelay(uint16_t address, uint8_t value);

}  // namespace bustap
