// libftdi1 played over the MPSSE interpreter: adapters to find, refusals to give, and the
// opened adapter's engine on the simulated board. Time is modelled: every bulk transfer costs
// `transfer_us`, a read that finds no answer waits the latency timer, a sleep passes at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftdi/library.h"
#include "mpsse_board.h"

namespace pcport_test {

struct FakeAdapter {
  uint16_t vendor = 0x0403;
  uint16_t product = 0x6014;
  uint16_t release = 0x0900;  // bcdDevice: FT232H
  std::string serial = "FT1ABCDE";  // empty: none, as from a blank EEPROM
  int bus = 1;
  int address = 4;
  int open_result = 0;    // what ftdi_usb_open_dev gives
  int access = 0;         // errno of access() on the device file
  std::string driver;     // bound to interface 0 after a failed open
  bool no_mpsse = false;  // the engine never answers (an adapter in a bad state)
  int speed = LIBUSB_SPEED_HIGH;  // the port it is plugged into
};

FakeAdapter ft2232h();  // 0x6010, 0x0700
FakeAdapter ft232r();   // 0x6001, 0x0600

struct FtdiFake {
  std::vector<FakeAdapter> adapters = {FakeAdapter{}};
  int find_result = 0;
  pcport::Settings board;      // the simulated board behind the opened adapter
  uint64_t transfer_us = 125;  // one high-speed microframe per bulk transfer
  uint64_t latency_us = 2000;  // an empty read's wait
  // Bulk writes accepted before the adapter is unplugged; -1: never.
  long writes_left = -1;

  // What happened.
  std::unique_ptr<MpsseBoard> engine;        // the opened adapter's
  int opened = -1;                           // index of the opened adapter
  std::vector<std::vector<uint8_t>> writes;  // every bulk OUT, whole
  std::vector<std::string> log;              // control calls: "bitmode 00 02", "reset", ...
  uint64_t now_us = 0;
  uint64_t empty_reads = 0;
};

FtdiFake& ftdi_fake();
void reset_ftdi_fake();
const pcport::ftdi::Library& fake_library();

// All bulk OUT bytes since `from` (an index into writes), in one run.
std::vector<uint8_t> written_since(size_t from);

}  // namespace pcport_test
