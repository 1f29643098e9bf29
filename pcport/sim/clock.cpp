/*
 * Tells the time in nanoseconds, from the wall clock since construction at realtime pace and from
 * virtual_ns_ at any other.
 */
#include <thread>

#include "board.h"

namespace pcport::sim {

Clock::Clock(Pace pace) : pace_(pace), start_(Wall::now()) {}

uint64_t Clock::now_ns() const {
  if (pace_ != Pace::realtime) return virtual_ns_;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Wall::now() - start_).count());
}

// Counts from the same zero as now_ns; a time already past returns at once.
void Clock::sleep_until_us(uint64_t us) const {
  std::this_thread::sleep_until(start_ + std::chrono::microseconds(us));
}

}  // namespace pcport::sim
