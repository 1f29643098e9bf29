// Which polarity the board's lines answer in. The port's own loop-back and the data line's
// read-back look the same through an interface that inverts both lines and the read-back;
// only a device's acknowledge on the bus tells the two apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace museload::cli {

// "with straight lines" or "behind an inverting interface".
const char* polarity_words(bool inverted);

// The polarity the device at `address` on the selected port acknowledges in: the one the
// command was told (bus::set_inverted) first, then the other, each tried as bus::wake()
// does; empty when it answers in neither, or when a reserved address no device takes is
// acknowledged as well (no device's answer, but a data line at the acknowledge's level).
// The polarity told stays set.
std::optional<bool> answering_polarity(uint8_t address);

// For a device that did not answer in the polarity told: "; it answers behind an inverting
// interface: give --inverted" when it does in the other, else empty.
std::string other_polarity_advice(uint8_t address);

}  // namespace museload::cli
