// The boot machine: every operation of it chooses the real machine, which replaces it in
// `active`, then forwards the call. After that first call no operation passes here again.
#include "pcport/pcport.h"
#include "session.h"

namespace pcport {
namespace {

void boot_write(uint16_t address, uint8_t value) {
  session::ensure_started();
  active->write(address, value);
}

uint8_t boot_read(uint16_t address) {
  session::ensure_started();
  return active->read(address);
}

uint8_t boot_bios_status(unsigned printer) {
  session::ensure_started();
  return active->bios_status(printer);
}

uint8_t boot_bios_init(unsigned printer) {
  session::ensure_started();
  return active->bios_init(printer);
}

uint16_t boot_bios_table(unsigned printer) {
  session::ensure_started();
  return active->bios_table(printer);
}

const Machine boot = {
    .write = boot_write,
    .read = boot_read,
    .bios_status = boot_bios_status,
    .bios_init = boot_bios_init,
    .bios_table = boot_bios_table,
};

}  // namespace

const Machine* active = &boot;

}  // namespace pcport
