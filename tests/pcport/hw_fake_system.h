// A system that plays port lists, refusals and status values for the real-port machine, and
// logs every call that would reach a port: "open parport0 excl", "data parport0 FE".
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "hw/system.h"

namespace pcport_test {

struct FakePort {
  std::string name;
  unsigned long base = 0;
  std::string filename;  // empty: libieee1284 names no file
  bool kernel = true;    // the kernel's parport driver has it (not a legacy guess)
  int open_exclusive = E1284_OK;
  int open_shared = E1284_OK;
  int capabilities = CAP1284_RAW;
  int claim_exclusive = E1284_OK;
  int claim_shared = E1284_OK;
  int status = 0x78;  // as libieee1284 reports it: busy line already turned round
  int data = 0xFF;

  int stat_error = 0;  // errno of stat() on the device file
  gid_t group = 7;
  bool may_read_write = true;
  int claim_errno = 0;  // what opening and claiming the device file alone gives
};

struct Fake {
  std::vector<FakePort> ports;
  int find_result = E1284_OK;
  std::vector<std::string> usb_printers;
  std::map<gid_t, std::string> groups = {{7, "lp"}};
  bool root = false;
  std::vector<std::string> log;
  int open_now = 0;     // ports opened and not closed
  int claimed_now = 0;  // ports claimed and not released
};

// The state the doubles play; reset before each test.
Fake& fake();
void reset_fake();
const pcport::hw::System& fake_system();

// The log lines that touch the port's lines (data or control writes).
std::vector<std::string> line_writes();

}  // namespace pcport_test
