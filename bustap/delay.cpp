#include "delay.h"

#include "pcport/pcport.h"

namespace bustap {

uint8_t DelayFactor = 0;

uint16_t delay_passes() {
  return static_cast<uint16_t>(33 * DelayFactor - 32);
}

void PortOutAndDelay(uint16_t address, uint8_t value) {
  pcport::port_write(address, value);
  // The empty asm makes every pass opaque, so the compiler keeps the whole countdown.
  uint16_t n = delay_passes();
  do asm volatile("" : "+r"(n));
  while (--n != 0);
}

}  // namespace bustap
