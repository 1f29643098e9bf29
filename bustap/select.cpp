#include "select.h"

#include "pcport/lpt.h"
#include "pcport/pcport.h"

namespace bustap {

uint16_t BusPort = 0;

bool SelectBusPort(uint16_t PortCode) {
  switch (PortCode & 0xFF) {
    case 1:
      BusPort = pcport::kPort378;
      return true;
    case 2:
      BusPort = pcport::kPort278;
      return true;
    case 3:
    case 17:
      BusPort = pcport::kPort3BC;
      return true;
    default:
      return false;
  }
}

uint8_t ReadBusStatus() {
  return pcport::port_read(static_cast<uint16_t>(BusPort + 1));
}

}  // namespace bustap
