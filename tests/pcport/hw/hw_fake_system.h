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
  std::string filename;  // empty as libieee1284 leaves it when it cannot open the device file
  bool kernel = true;    // the kernel's parport driver has it (not a legacy guess)
  int open_exclusive = E1284_OK;
  int open_shared = E1284_OK;
  int capabilities_exclusive = CAP1284_RAW;
  int capabilities = CAP1284_RAW;  // of a shared open
  int claim_exclusive = E1284_OK;
  int claim_shared = E1284_OK;
  int status = 0x78;  // as libieee1284 reports it: busy line already turned round
  int data = 0xFF;

  int stat_error = 0;  // errno of stat() on the device file
  uid_t owner = 0;
  gid_t group = 7;
  mode_t mode = 0660;
  bool may_read_write = true;
  int claim_errno = 0;  // what opening and claiming the device file alone gives
};

struct Fake {
  std::vector<FakePort> ports;
  int find_result = E1284_OK;
  std::vector<std::string> usb_printers;
  std::map<uid_t, std::string> users = {{0, "root"}};
  std::map<gid_t, std::string> groups = {{0, "root"}, {7, "lp"}};
  bool root = false;
  std::vector<std::string> log;
  int open_now = 0;             // ports opened and not closed
  int claimed_now = 0;          // ports claimed and not released
  std::vector<long> sleeps_us;  // every sleep the machine asked for, in order
};

// What a real kernel answers (seen in the guest test), applied to `port`:
// the printer driver lp is on the port. ppdev's exclusive open succeeds with guessed
// capabilities lacking CAP1284_RAW, as its trial claim failed, and the claim fails; a shared
// open and claim work.
FakePort with_lp(FakePort port);
// Another program holds the port exclusively: every open succeeds with guessed capabilities,
// every claim fails, and claiming the device file gives ENXIO.
FakePort held_elsewhere(FakePort port);
// Raw port I/O, as root without ppdev: no device file, and an exclusive open is refused as
// the method cannot grant it.
FakePort raw_io(FakePort port);

// The state the doubles play; reset before each test.
Fake& fake();
void reset_fake();
const pcport::hw::System& fake_system();

// The log lines that touch the port's lines (data or control writes).
std::vector<std::string> line_writes();

}  // namespace pcport_test
