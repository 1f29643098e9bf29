/*
 * Answers register reads and writes for the chip and keeps its saved state. Registers that report
 * on the decoder are computed from it at each read, while the rest live in regs_. The constructor,
 * write and restore change regs_ and then call update_state, which refreshes the cached drains_
 * and takes_requests_ flags. What state saves through read, restore splits again between regs_ and
 * the decoder.
 */
#include "chip.h"

#include <algorithm>

namespace pcport::sim {
namespace {

// These are the registers read computes, so write and restore must leave their regs_ entries
// alone.
bool read_only(uint8_t index) {
  switch (index) {
    case VERSION:
    case IDENT:
    case ERROR_CODE:
    case SYNCSTATUS:
    case HEAD_H:
    case HEAD_M:
    case HEAD_L:
    case FRAME_CNT_L:
    case FRAME_CNT_M:
    case FRAME_CNT_H:
    case AVERAGE_BITRATE:
    case SOFTVERSION:
      return true;
    default:
      return false;
  }
}

}  // namespace

Chip::Chip(Decoder& decoder, bool cold, uint32_t unanswered)
    : decoder_(decoder), unanswered_(cold ? unanswered : 0) {
  regs_[REQ_POL] = kRequestActiveHighBit;
  if (!cold) {
    regs_[DATA_REQ_ENABLE] = kRequestEnableBit;
    regs_[RUN] = 1;
    regs_[PLAY] = 1;
  }
  update_state();
}

uint8_t Chip::read(uint8_t index) const {
  switch (index) {
    case VERSION:
      return kVersionValue;
    case IDENT:
      return kIdentValue;
    case SOFTVERSION:
      return kSoftVersionValue;
    case ERROR_CODE:
      return decoder_.had_bad_frame() ? kErrorBadFrame : 0;
    case SYNCSTATUS:
      return static_cast<uint8_t>(decoder_.sync());
    case HEAD_H:
      // With a header of 0xFFFB9064 the three registers give 1B, 90 and 64; the top eleven bits
      // are dropped.
      return decoder_.playing_header() >> 16 & 0x1F;
    case HEAD_M:
      return decoder_.playing_header() >> 8 & 0xFF;
    case HEAD_L:
      return decoder_.playing_header() & 0xFF;
    case FRAME_CNT_L:
      return decoder_.frame_count() & 0xFF;
    case FRAME_CNT_M:
      return decoder_.frame_count() >> 8 & 0xFF;
    case FRAME_CNT_H:
      return decoder_.frame_count() >> 16 & 0xFF;
    case AVERAGE_BITRATE: {
      const uint64_t frames = decoder_.frame_count();
      // Half the mean, so that it fits a byte: a sum of 1280 over 10 frames reads as 64.
      return frames == 0 ? 0 : static_cast<uint8_t>(decoder_.kbit_sum() / frames / 2);
    }
    default:
      return regs_[index];
  }
}

void Chip::write(uint8_t index, uint8_t value) {
  if (read_only(index)) return;
  if (index >= CONFIG_FIRST && index <= CONFIG_LAST) ++config_writes_;
  // Each write of 1 empties the buffer and starts over; the chip stays held until 0 comes.
  if (index == SOFT_RESET && (value & 1)) decoder_.reset();
  regs_[index] = value;
  update_state();
}

// DLA and DLB attenuate the left output, DRA and DRB the right; the two of a side add up.
Level Chip::level() const {
  const auto side = [this](uint8_t a, uint8_t b) {
    // The sum is an int and is capped before narrowing: 200 + 100 gives 255, where a wrap to 44
    // would be far louder.
    return static_cast<uint8_t>(std::min(regs_[a] + regs_[b], 255));
  };
  return {side(DLA, DLB), side(DRA, DRB), (regs_[MUTE] & 1) != 0};
}

bool Chip::answer_address() {
  // Each refusal uses up one of the count: with 2 left, the answers are no, no, then yes.
  if (unanswered_ == 0) return true;
  --unanswered_;
  return false;
}

void Chip::update_state() {
  drains_ = (regs_[RUN] & 1) && (regs_[PLAY] & 1) && !in_reset();
  takes_requests_ = (regs_[DATA_REQ_ENABLE] & kRequestEnableBit) && !in_reset();
}

ChipState Chip::state() const {
  ChipState s;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int i = 0; i < 256; ++i) s.registers[i] = read(static_cast<uint8_t>(i));
  s.unanswered = unanswered_;
  s.config_writes = config_writes_;
  s.kbit_sum = decoder_.kbit_sum();
  return s;
}

void Chip::restore(const ChipState& s) {
  for (int i = 0; i < 256; ++i) {
    // Stored directly rather than through write, so a saved SOFT_RESET bit does not reset the
    // decoder and config_writes_ does not count these.
    if (!read_only(static_cast<uint8_t>(i))) regs_[i] = s.registers[i];
  }
  unanswered_ = s.unanswered;
  config_writes_ = s.config_writes;
  const uint32_t header = static_cast<uint32_t>(s.registers[HEAD_H]) << 16 |
                          static_cast<uint32_t>(s.registers[HEAD_M]) << 8 | s.registers[HEAD_L];
  const uint32_t frames = static_cast<uint32_t>(s.registers[FRAME_CNT_H]) << 16 |
                          static_cast<uint32_t>(s.registers[FRAME_CNT_M]) << 8 |
                          s.registers[FRAME_CNT_L];
  decoder_.restore(header, frames, s.kbit_sum, s.registers[ERROR_CODE] != 0);
  update_state();
}

}  // namespace pcport::sim
