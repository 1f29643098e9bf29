// The decoder chip on the board: its bus address and the registers the commands use, by the
// names of its public datasheet fragments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace museload::cli::chip {

inline constexpr uint8_t kAddress = 0x43;
inline constexpr uint8_t kIdentValue = 0xAC;
inline constexpr uint8_t kOnBit = 0x01;             // RUN, PLAY, MUTE, SOFT_RESET
inline constexpr uint8_t kRequestEnableBit = 0x04;  // DATA_REQ_ENABLE

enum Register : uint8_t {
  VERSION = 0x00,
  IDENT = 0x01,
  PLLCTL = 0x05,  // to 0x07
  REQ_POL = 0x0C,
  SCLK_POL = 0x0D,
  SOFT_RESET = 0x10,
  PLAY = 0x13,
  MUTE = 0x14,
  DATA_REQ_ENABLE = 0x18,
  SYNCSTATUS = 0x40,
  HEAD_H = 0x43,  // HEAD_M, HEAD_L follow
  DLA = 0x46,
  DLB = 0x47,
  DRA = 0x48,
  DRB = 0x49,
  MFSDF_441 = 0x50,
  PLLFRAC_441_L = 0x51,
  PLLFRAC_441_H = 0x52,
  MFSDF = 0x61,
  PLLFRAC_L = 0x64,
  PLLFRAC_H = 0x65,
  FRAME_CNT = 0x67,  // 24 bits, low byte first
  AVERAGE_BITRATE = 0x6A,
  RUN = 0x72,
};

// bus::wake() for the decoder chip on `port_code`; throws Failure with what to check when it never
// answers (the other polarity first, when it answers there).
void answer(uint8_t port_code);

// Why a chip may answer nothing, likeliest first.
extern const char* const kNoAnswerAdvice;

// Writes one register of the chip on `port_code`; throws Failure naming it when the chip does
// not acknowledge.
void set(uint8_t port_code, const char* name, uint8_t reg, uint8_t value);

// The chip's answer to a read of IDENT, tried up to `tries` times until it reads 0xAC: the
// value last read (empty when the chip never acknowledged) and how many reads it took.
struct Identity {
  std::optional<uint8_t> ident;
  int tries;
};
Identity identify(int tries);

// The low 21 bits of an MPEG audio frame header in words: "MPEG 1, layer III, 128 kbit/s,
// 44100 Hz, joint stereo".
std::string describe_header(uint32_t header);

// "0x43", the chip's address as messages show it.
std::string address_text();

// "on LPT1 at 0x378 at address 0x43", what messages name the chip by, with "behind an
// inverting interface" when the lines are told to be inverted.
std::string where(uint8_t port_code);

// "The decoder chip answers on LPT1 at 0x378 at address 0x43 with straight lines" (or "behind
// an inverting interface"), or "... does not answer ... in either polarity" when `heard` is
// empty.
std::string polarity_line(uint8_t port_code, std::optional<bool> heard);

}  // namespace museload::cli::chip
