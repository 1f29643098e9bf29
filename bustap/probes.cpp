/*
 * Tests whether a port's Error input follows its data lines: high after 0xFF, then low after 0x00,
 * each read through the BIOS status once the delay has run.
 */
#include "probes.h"

#include "bios.h"
#include "delay.h"

namespace bustap {
namespace {

constexpr uint8_t kIoError = 0x08;  // the BIOS status bit set when the Error input reads 0

bool io_error(unsigned printer) {
  return (BiosPortStatus(printer) & kIoError) != 0;
}

}  // namespace

bool ConnectionProbe(const ProbePair& pair) {
  PortOutAndDelay(pair.data_register, 0xFF);
  if (io_error(pair.printer)) return false;
  PortOutAndDelay(pair.data_register, 0x00);
  const bool followed = io_error(pair.printer);
  PortOutAndDelay(pair.data_register, 0xFF);
  return followed;
}

bool CheckProbe(const ProbePair& pair) {
  PortOutAndDelay(pair.data_register, 0xFF);
  if (io_error(pair.printer)) return false;
  PortOutAndDelay(pair.data_register, 0x00);
  // Success leaves the data lines low, whereas ConnectionProbe raises them again before returning.
  if (io_error(pair.printer)) return true;
  PortOutAndDelay(pair.data_register, 0xFF);
  return false;
}

}  // namespace bustap
