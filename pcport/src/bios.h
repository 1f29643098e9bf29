// The BIOS printer service's status, as every machine derives it from a port's status
// register.
#pragma once

#include <cstdint>

namespace pcport::bios {

// What the service answers for a printer whose table word is 0: bit 3 ("I/O error") set,
// which the connection searches' loop-back test can never pass.
inline constexpr uint8_t kNoPrinterStatus = 0x08;

// Bits 3 and 6 of the status register inverted, bits 0 to 2 clear.
constexpr uint8_t printer_status(uint8_t status_register) {
  return static_cast<uint8_t>((status_register ^ 0x48) & 0xF8);
}

}  // namespace pcport::bios
