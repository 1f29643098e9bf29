#include <thread>

#include "board.h"

namespace pcport::sim {

Clock::Clock(Pace pace) : pace_(pace), start_(Wall::now()) {}

uint64_t Clock::now_us() const {
  if (pace_ != Pace::realtime) return virtual_us_;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Wall::now() - start_).count());
}

void Clock::sleep_until_us(uint64_t us) const {
  std::this_thread::sleep_until(start_ + std::chrono::microseconds(us));
}

}  // namespace pcport::sim
