// The PC's parallel ports and the decoder board's lines on them. Each port has its data
// register at the base address and its status register at base + 1.
#pragma once

#include <array>
#include <cstdint>

namespace pcport {

// Base addresses of the three parallel ports a PC may have.
inline constexpr uint16_t kPort378 = 0x378;
inline constexpr uint16_t kPort278 = 0x278;
inline constexpr uint16_t kPort3BC = 0x3BC;
inline constexpr std::array<uint16_t, 3> kPortBases = {kPort378, kPort278, kPort3BC};

// Status register bits the board drives.
inline constexpr uint8_t kStatusDataLine = 0x08;  // bit 3 (pin 15): the data line read back
inline constexpr uint8_t kStatusRequest = 0x10;   // bit 4 (pin 13): the board wants data

// One line of the board's two-wire bus as the cable wires it to a port: the data register bit
// that drives it, and the status bit it is read back on (0: it is not). A 1 lets the line go
// high and reads it high, unless `inverted`: behind an interface that inverts the lines.
struct BoardLine {
  uint8_t drive;
  uint8_t sense;
  bool inverted = false;

  // The data register bit that leaves the line `high`: `drive` or 0.
  constexpr uint8_t level(bool high) const { return high != inverted ? drive : 0; }
  // Whether the line reads high in a status register value.
  constexpr bool reads_high(uint8_t status) const { return ((status & sense) != 0) != inverted; }
  // The same line behind an interface that inverts it.
  constexpr BoardLine through_inverter() const { return {drive, sense, !inverted}; }
};

inline constexpr BoardLine kClockLine = {.drive = 0x01, .sense = 0};  // data bit 0, pin 2
inline constexpr BoardLine kDataLine = {.drive = 0x02, .sense = kStatusDataLine};  // bit 1, pin 3
// The data register bits of the two lines, which an inverting interface flips; the port's
// other six data bits reach no line.
inline constexpr uint8_t kBoardLineBits = kClockLine.drive | kDataLine.drive;

// A port code: the one byte the programs, their settings file and both port libraries name a
// port by. LPT1 may sit at 0x378 or at 0x3BC, so two codes belong to it; codes 3 and 17 drive
// the same registers and differ only in the BIOS printer they are checked through.
struct LptPort {
  uint8_t code;
  uint16_t base;     // the data register
  uint8_t lpt;       // 1 to 3, the LPT it is
  uint8_t printer;   // the BIOS printer number a connection check asks about it
  const char* name;  // as the programs show it

  // The bit of a presence or probe mask that stands for this LPT.
  constexpr unsigned mask_bit() const { return 1u << (lpt - 1); }
};

inline constexpr uint8_t kCodeLpt1At3BC = 17;

// Every port code, in the order both libraries' connection searches probe them; the two
// pair the same printer with each code.
inline constexpr LptPort kLptPorts[] = {
    {.code = 1, .base = kPort378, .lpt = 1, .printer = 0, .name = "LPT1 at 0x378"},
    {.code = kCodeLpt1At3BC, .base = kPort3BC, .lpt = 1, .printer = 0, .name = "LPT1 at 0x3BC"},
    {.code = 2, .base = kPort278, .lpt = 2, .printer = 1, .name = "LPT2 at 0x278"},
    {.code = 3, .base = kPort3BC, .lpt = 3, .printer = 2, .name = "LPT3 at 0x3BC"},
};

// The presence or probe mask with every LPT's bit set.
constexpr unsigned every_lpt_mask() {
  unsigned mask = 0;
  for (const LptPort& port : kLptPorts) mask |= port.mask_bit();
  return mask;
}

// The port a code names, or nullptr. The whole value counts: callers that take only the
// low 8 bits of an argument cut it first.
constexpr const LptPort* find_lpt_port(int code) {
  for (const LptPort& port : kLptPorts)
    if (port.code == code) return &port;
  return nullptr;
}

}  // namespace pcport
