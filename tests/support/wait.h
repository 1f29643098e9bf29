// Bounded waits: each says whether what it waits for came within its own bound, so that a test
// fails naming what it waited for instead of hanging until ctest's time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace support {

// Asks `ready` at most `tries` times; for a machine whose clock is its own port accesses.
template <typename Ready>
[[nodiscard]] bool within_tries(uint64_t tries, Ready&& ready) {
  for (uint64_t i = 0; i < tries; ++i) {
    if (ready()) return true;
  }
  return false;
}

// Asks `ready`, every `every`, until `limit` has passed by the wall clock; for what another
// process or thread does, or a machine at real-time pace.
template <typename Ready>
[[nodiscard]] bool within_wall(std::chrono::milliseconds limit, Ready&& ready,
                               std::chrono::milliseconds every = std::chrono::milliseconds(0)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace support
