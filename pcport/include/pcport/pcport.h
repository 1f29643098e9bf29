// The PC under the port libraries: I/O port access and the BIOS printer service.
//
// Every call goes through the active machine's operations with one indirect call and
// nothing else, so the streaming path pays the same whatever backend runs. The first call
// of any operation chooses the machine from the settings (see settings.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pcport/export.h"

namespace pcport {

// The operations of one machine: the simulated PC, the real ports or the USB adapter (each
// a folder of pcport, src/backends.h). Printer numbers are 0 to 2. An address no port of
// the machine has takes writes without effect and reads 0xFF, as an empty bus does.
struct Machine {
  void (*write)(uint16_t address, uint8_t value);  // OUT
  uint8_t (*read)(uint16_t address);               // IN: the register's value
  uint8_t (*bios_status)(unsigned printer);        // int 17h, function 02h: AH, the status
  uint8_t (*bios_init)(unsigned printer);          // int 17h, function 01h: AH, the status
  uint16_t (*bios_table)(unsigned printer);        // word at 0040:0008 + 2 * printer, 0: none
  // Streams `len` bytes (at least one) to the board on the port whose data register is
  // `address`, each once the data request (status bit 4) is up, and returns how many went out:
  // all of them unless the request stayed down. Null when the machine does not offer it; the
  // caller then clocks the bytes out itself.
  size_t (*stream)(uint16_t address, const uint8_t* bytes, size_t len) = nullptr;
};

// The machine in force; starts as a stand-in that chooses the real one at first use.
extern PCPORT_API const Machine* active;

inline void port_write(uint16_t address, uint8_t value) {
  active->write(address, value);
}
inline uint8_t port_read(uint16_t address) {
  return active->read(address);
}
inline uint8_t bios_printer_status(unsigned printer) {
  return active->bios_status(printer);
}
inline uint8_t bios_printer_init(unsigned printer) {
  return active->bios_init(printer);
}
inline uint16_t bios_table_word(unsigned printer) {
  return active->bios_table(printer);
}
// Whether the machine streams (Machine::stream); when not, a caller clocks the bytes itself.
inline bool port_streams() {
  return active->stream != nullptr;
}
inline size_t port_stream(uint16_t address, const uint8_t* bytes, size_t len) {
  return active->stream(address, bytes, len);
}

}  // namespace pcport
