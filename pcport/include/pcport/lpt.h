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
inline constexpr uint8_t kStatusDataLine = 0x08;  // bit 3: the data line read back
inline constexpr uint8_t kStatusRequest = 0x10;   // bit 4: the board wants data

}  // namespace pcport
