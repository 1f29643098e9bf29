// The board's side of the two-wire command bus: a receiver at one 7-bit address with a file
// of 256 registers. It sees the line events the board decodes and says when it pulls the
// data line low.
#pragma once

#include <array>
#include <cstdint>

namespace pcport::sim {

class BusReceiver {
 public:
  BusReceiver(uint8_t address, bool never_ack);

  void start();  // also a repeated start
  void stop();
  void clock_rose(bool data);
  void clock_fell();

  bool pulls_data_low() const { return pull_low_; }
  uint8_t reg(uint8_t index) const { return index == kIdentity ? kIdentityValue : regs_[index]; }
  uint64_t acked() const { return acked_; }
  uint64_t not_acked() const { return not_acked_; }

 private:
  static constexpr uint8_t kIdentity = 0x01;
  static constexpr uint8_t kIdentityValue = 0xAC;

  enum class State { address, writing, reading, ignoring };

  void byte_done();
  void ninth_clock_done();

  uint8_t address_;
  bool never_ack_;
  State state_ = State::ignoring;
  int clocks_ = 0;           // rising clock edges in the current byte, 9 with the acknowledge clock
  uint8_t shift_ = 0;        // byte coming in
  uint8_t out_ = 0;          // byte going out
  bool index_next_ = false;  // the next byte written names the register
  bool master_acked_ = false;
  bool pull_low_ = false;
  uint8_t index_ = 0;
  std::array<uint8_t, 256> regs_{};
  uint64_t acked_ = 0;
  uint64_t not_acked_ = 0;
};

}  // namespace pcport::sim
