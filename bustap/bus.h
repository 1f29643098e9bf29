// Start, stop and byte sequences on the two-wire bus of the selected port, written back to
// back with no wait between writes.
#pragma once

#include <cstdint>

namespace bustap {

void BusStart();
void BusStop();

// Sends a byte, most significant bit first, and reports whether the receiver acknowledged it.
bool BusSendByte(uint8_t byte);

// Drives a byte onto the data line, most significant bit first, and returns the level of the
// data line sampled at each clock.
uint8_t BusShiftByte(uint8_t drive);

}  // namespace bustap
