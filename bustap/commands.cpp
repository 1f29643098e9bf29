// The entries that work on the port named by their port code: three-byte commands, the
// byte shift and the status read.
#include <initializer_list>

#include "bus.h"
#include "bustap.h"
#include "delay.h"
#include "select.h"

using namespace bustap;

int16_t COMMANDOUT(uint16_t PortCode, uint16_t First, uint16_t Second, uint16_t Third,
                   uint16_t DelayFactor) {
  bustap::DelayFactor = static_cast<uint8_t>(DelayFactor);
  if (!SelectBusPort(PortCode)) return 0;
  BusStart();
  for (uint16_t byte : {First, Second, Third}) {
    if (!BusSendByte(static_cast<uint8_t>(byte))) {
      BusStop();
      return 0;
    }
  }
  BusStop();
  return 1;
}

uint8_t COMMANDIN(uint16_t PortCode, uint16_t Drive, uint16_t DelayFactor) {
  bustap::DelayFactor = static_cast<uint8_t>(DelayFactor);
  if (!SelectBusPort(PortCode)) return 0;
  BusStart();
  const uint8_t sampled = BusShiftByte(static_cast<uint8_t>(Drive));
  BusStop();
  return sampled;
}

uint8_t LPTREADSTATUS(uint16_t PortCode) {
  if (!SelectBusPort(PortCode)) return 0;
  return static_cast<uint8_t>(ReadBusStatus() ^ 0x80);
}
