// The board's side of the two-wire command bus: a receiver at one 7-bit address in front of
// the chip's register file. It sees the line events the board decodes and says when it
// pulls the data line low.
#pragma once

#include <cstdint>

#include "chip.h"

namespace pcport::sim {

class BusReceiver {
 public:
  BusReceiver(uint8_t address, bool never_ack, Chip& chip);

  void start();  // also a repeated start
  void stop();
  // Drops out of the transaction until the next start, letting go of the data line; true
  // when it was taking part in one.
  bool abandon();
  void clock_rose(bool data);
  void clock_fell();

  bool pulls_data_low() const { return pull_low_; }
  // The next rising edge clocks one of the chip's own bits to the master.
  bool sending() const { return state_ == State::reading && clocks_ < 8; }
  uint64_t acked() const { return acked_; }
  uint64_t not_acked() const { return not_acked_; }

 private:
  enum class State { address, writing, reading, ignoring };

  void byte_done();
  void ninth_clock_done();

  uint8_t address_;
  bool never_ack_;
  Chip& chip_;
  State state_ = State::ignoring;
  int clocks_ = 0;           // rising clock edges in the current byte, 9 with the acknowledge clock
  uint8_t shift_ = 0;        // byte coming in
  uint8_t out_ = 0;          // byte going out
  bool index_next_ = false;  // the next byte written names the register
  bool master_acked_ = false;
  bool pull_low_ = false;
  uint8_t index_ = 0;
  uint64_t acked_ = 0;
  uint64_t not_acked_ = 0;
};

}  // namespace pcport::sim
