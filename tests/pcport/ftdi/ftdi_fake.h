// libftdi1 played over the MPSSE interpreter: adapters to find, refusals to give, and the
// opened adapter's engine on the simulated board. USB time is modelled: every transfer waits
// for the next frame (a 125 us microframe at high speed, a 1 ms frame at full speed) and its
// packets take their share of one; a bulk write completes when its last packet fits the
// chip's buffer; a bulk read returns what the chip lets go, and, as libftdi1's does, reads on
// until it has all it asked for or a packet comes with no data, which the chip sends when its
// latency timer runs out. A sleep passes at once.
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
  uint16_t release = 0x0900;        // bcdDevice: FT232H
  std::string serial = "FT1ABCDE";  // empty: none, as from a blank EEPROM
  int bus = 1;
  int address = 4;
  int open_result = 0;            // what ftdi_usb_open_dev gives
  int access = 0;                 // errno of access() on the device file
  std::string driver;             // bound to interface 0 after a failed open
  bool no_mpsse = false;          // the engine never answers (an adapter in a bad state)
  int speed = LIBUSB_SPEED_HIGH;  // the port it is plugged into
};

FakeAdapter ft2232h();  // 0x6010, 0x0700
FakeAdapter ft232r();   // 0x6001, 0x0600

struct FtdiFake {
  std::vector<FakeAdapter> adapters = {FakeAdapter{}};
  int find_result = 0;
  pcport::Settings board;  // the simulated board behind the opened adapter
  LineModel lines = LineModel::silicon;
  unsigned latency_ms = 16;  // the chip's latency timer, as libftdi1 sets it
  // Bulk writes accepted before the adapter is unplugged; -1: never.
  long writes_left = -1;

  // What happened.
  std::unique_ptr<MpsseBoard> engine;        // the opened adapter's
  int opened = -1;                           // index of the opened adapter
  std::vector<std::vector<uint8_t>> writes;  // every bulk OUT, whole
  std::vector<std::string> log;              // control calls: "bitmode 00 02", "reset", ...
  uint64_t now_ns = 0;                       // the host's time
  uint64_t empty_reads = 0;                  // IN transfers that brought no answer
};

FtdiFake& ftdi_fake();
void reset_ftdi_fake();
const pcport::ftdi::Library& fake_library();

// All bulk OUT bytes since `from` (an index into writes), in one run.
std::vector<uint8_t> written_since(size_t from);

}  // namespace pcport_test
