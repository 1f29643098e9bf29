// The waits that a program's stop ends (pcport::end_waits in pcport/ending.h): a write to an
// output whose reader stopped reading, and the board's play-out at exit.
#pragma once

#include <chrono>

namespace pcport::waits {

// end_waits() has been called.
bool ended();

// Waits until `fd` can take a write; false when the waits were ended, before or meanwhile.
bool until_writable(int fd);

// Sleeps until `when`; false when the waits were ended, before or meanwhile.
bool sleep_until(std::chrono::steady_clock::time_point when);

}  // namespace pcport::waits
