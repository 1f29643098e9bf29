/*
 * Keeps the selected port's data register address in one shared variable; a status read before any
 * successful selection goes to address 1.
 */
#include "select.h"

#include "pcport/lpt.h"
#include "pcport/pcport.h"

namespace bustap {

uint16_t BusPort = 0;

bool SelectBusPort(uint16_t PortCode) {
  const pcport::LptPort* port = pcport::find_lpt_port(PortCode & 0xFF);
  if (port == nullptr) return false;
  BusPort = port->base;
  return true;
}

uint8_t ReadBusStatus() {
  return pcport::port_read(static_cast<uint16_t>(BusPort + 1));
}

}  // namespace bustap
