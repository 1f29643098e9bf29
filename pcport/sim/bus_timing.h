// The two-wire bus's timing as the decoder chip's receiver needs it: the fast-mode (400 kHz)
// minimums of the two-wire bus standard UM10204 (its table of fast-mode characteristics), which a
// chip on a 400 kHz bus is made to meet and need not go beyond. Fed with the line events the
// board sees, at the modelled time; each check gives what it found too short, or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pcport::sim {

// The longest time the chip takes to change its data line after the clock falls (tVD;DAT
// and tVD;ACK): the board's bus output follows each falling edge this late.
inline constexpr uint64_t kDataValidNs = 900;

class BusTiming {
 public:
  using Refusal = std::optional<std::string>;

  // Every event is given its time in nanoseconds; `in_bus` is between a start and a stop.
  // While the chip sends, the low time is what its data needs to appear (the board delays
  // its output by the data valid time), not a limit of its own. What a rise finds too short
  // is told at the fall.
  Refusal clock_rose(uint64_t at_ns, bool in_bus, bool chip_sends = false);
  Refusal clock_fell(uint64_t at_ns, bool in_bus);
  void data_changed(uint64_t at_ns) { data_at_ = static_cast<int64_t>(at_ns); }
  Refusal start(uint64_t at_ns);  // the data line fell while the clock was high
  Refusal stop(uint64_t at_ns);   // the data line rose while the clock was high

 private:
  static constexpr int64_t kLongAgo = INT64_MIN / 2;

  int64_t rose_at_ = kLongAgo;
  int64_t fell_at_ = kLongAgo;
  int64_t data_at_ = kLongAgo;
  int64_t start_at_ = kLongAgo;
  int64_t stop_at_ = kLongAgo;
  // A clock low too short, or a data bit set too close before the rising edge: refused when
  // the clock falls and the chip takes the bit, unless a start or a stop showed the clock's
  // rise to be their set-up (checked as such), as in a repeated start straight after a
  // byte's ninth clock.
  Refusal unsettled_;
};

}  // namespace pcport::sim
