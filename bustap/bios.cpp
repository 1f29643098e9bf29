/*
 * Passes printer calls on to the platform; a zero table word ends initialisation before the BIOS
 * is called.
 */
#include "bios.h"

#include "pcport/pcport.h"

namespace bustap {

uint8_t BiosPortStatus(unsigned printer) {
  return pcport::bios_printer_status(printer);
}

bool BiosPortInit(unsigned printer) {
  if (pcport::bios_table_word(printer) == 0) return false;
  pcport::bios_printer_init(printer);
  return true;
}

}  // namespace bustap
