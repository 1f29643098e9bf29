/*
 * Gives the simulation its time and a board with constant answers, which data writes do not alter.
 * Clock follows the steady wall clock at realtime pace and otherwise returns its own stored count.
 */
#include "board.h"

#include <chrono>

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
  // Rounds down to whole microseconds: 2,999 ns after construction reads as 2.
  if (pace_ == Pace::realtime) return static_cast<uint64_t>((wall_ns() - start_ns_) / 1000);
  return virtual_us_;
}

struct Board::Impl {
  Settings settings;
};

Board::Board(const Settings& settings, const Clock&) : impl_(std::make_unique<Impl>()) {
  impl_->settings = settings;
}

// Defined here because destroying `impl_` needs the complete Impl.
Board::~Board() = default;

void Board::on_data_write(uint8_t) {}

uint8_t Board::status() {
  return 0x9F;
}

Summary Board::summary() const {
  return {};
}

uint8_t Board::reg(uint8_t) const {
  return 0;
}

void Board::flush_capture() {}

}  // namespace pcport::sim
