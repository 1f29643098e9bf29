// What the readings of `lines` point to, for the command and its tests.
#pragma once

#include <array>
#include <cstddef>

namespace museload::cli {

// The data line read back after each step of the test: idle, a start, clock low, data high
// with the clock low, clock high, a repeated start, a stop.
inline constexpr size_t kLineSteps = 7;
using LineReadings = std::array<bool, kLineSteps>;

// What is wrong and what to check, or null when the data line followed every step.
const char* lines_diagnosis(const LineReadings& read);

}  // namespace museload::cli
