#include <chrono>

#include "board.h"

namespace pcport::sim {
namespace {

int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Clock::Clock(Pace pace) : pace_(pace), start_ns_(wall_ns()) {}

uint64_t Clock::now_us() const {
  if (pace_ == Pace::realtime) return static_cast<uint64_t>((wall_ns() - start_ns_) / 1000);
  return virtual_us_;
}

}  // namespace pcport::sim
