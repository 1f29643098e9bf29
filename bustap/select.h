// The selected port of the bus commands and the status read, shared by every caller.
#pragma once

#include <cstdint>

namespace bustap {

extern uint16_t BusPort;  // data register of the selected port; its status register follows it

// Sets BusPort from the low 8 bits of a port code (1, 2, 3 or 17) and reports whether the
// code was valid; an invalid code leaves BusPort as it was.
bool SelectBusPort(uint16_t PortCode);

// The status register of the selected port, as read.
uint8_t ReadBusStatus();

}  // namespace bustap
