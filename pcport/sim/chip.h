// The decoder chip's register file as the two-wire bus sees it: registers that report what
// the decoder does, registers that control it, and plain ones that keep what is written.
#pragma once

#include <array>
#include <cstdint>

#include "mpeg_decoder.h"

namespace pcport::sim {

// The registers the board gives a meaning, by their names in the chip's documentation.
enum Register : uint8_t {
  VERSION = 0x00,
  IDENT = 0x01,
  REQ_POL = 0x0C,
  ERROR_CODE = 0x0F,
  SOFT_RESET = 0x10,
  PLAY = 0x13,
  MUTE = 0x14,
  DATA_REQ_ENABLE = 0x18,
  CONFIG_FIRST = 0x20,  // the configuration area whose writes are counted
  CONFIG_LAST = 0x2A,
  SYNCSTATUS = 0x40,
  HEAD_H = 0x43,
  HEAD_M = 0x44,
  HEAD_L = 0x45,
  DLA = 0x46,
  DLB = 0x47,
  DRA = 0x48,
  DRB = 0x49,
  FRAME_CNT_L = 0x67,
  FRAME_CNT_M = 0x68,
  FRAME_CNT_H = 0x69,
  AVERAGE_BITRATE = 0x6A,
  SOFTVERSION = 0x71,
  RUN = 0x72,
};

constexpr uint8_t kIdentValue = 0xAC;
constexpr uint8_t kVersionValue = 0x01;
constexpr uint8_t kSoftVersionValue = 0x22;
constexpr uint8_t kErrorBadFrame = 0x01;         // ERROR_CODE: a frame was not followed by a header
constexpr uint8_t kRequestEnableBit = 0x04;      // DATA_REQ_ENABLE
constexpr uint8_t kRequestActiveHighBit = 0x01;  // REQ_POL

// The output level: attenuation of each side in steps of 1/6 of a halving (6 steps halve
// the level, 96 and more are silence), and whether the chip mutes its output.
struct Level {
  uint8_t left = 0;
  uint8_t right = 0;
  bool muted = false;
  bool operator==(const Level&) const = default;
};

// What the chip keeps between programs while the board stays powered.
struct ChipState {
  std::array<uint8_t, 256> registers{};  // as a read gives them
  uint32_t unanswered = 0;               // address bytes still to go unacknowledged
  uint64_t config_writes = 0;
  uint64_t kbit_sum = 0;  // the bit rates behind AVERAGE_BITRATE
};

class Chip {
 public:
  // A warm chip is set up and playing; a cold one is as after a hardware reset and leaves
  // its first `unanswered` address bytes unacknowledged.
  Chip(Decoder& decoder, bool cold, uint32_t unanswered);

  uint8_t read(uint8_t index) const;
  void write(uint8_t index, uint8_t value);
  // Called for each address byte naming this chip: whether it acknowledges.
  bool answer_address();

  bool drains() const { return drains_; }                  // running, playing, not held in reset
  bool takes_requests() const { return takes_requests_; }  // enabled, not held in reset
  bool request_active_high() const { return regs_[REQ_POL] & kRequestActiveHighBit; }
  bool in_reset() const { return regs_[SOFT_RESET] & 1; }
  Level level() const;  // what DLA, DLB, DRA, DRB and MUTE make of the output
  uint64_t config_writes() const { return config_writes_; }

  ChipState state() const;
  void restore(const ChipState& state);

 private:
  void update_state();  // what the stream path asks, kept at hand

  Decoder& decoder_;
  std::array<uint8_t, 256> regs_{};  // the writable registers; the others are computed
  uint32_t unanswered_;
  uint64_t config_writes_ = 0;
  bool drains_ = false;
  bool takes_requests_ = false;
};

}  // namespace pcport::sim
