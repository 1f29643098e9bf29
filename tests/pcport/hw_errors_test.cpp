// Every way the real ports cannot be had: the message names the port, what went wrong and
// the fix, no line has been driven, and nothing stays open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <functional>

#include "hw/machine.h"
#include "hw_fake_system.h"

namespace {

using pcport_test::fake;
using pcport_test::FakePort;
using testing::HasSubstr;

// Plays one refusal per row and checks the message that start() returns in place of a machine. A
// row's play function fills the fake with ports, mostly built from lpt() and refused(), then the
// single test body starts the machine and looks for each expected part of the message. It also
// checks what the failure leaves behind: no line written, no port open or claimed. SetUp resets
// the fake before play runs, so a row states only what differs from a system without ports.
FakePort lpt() {
  return {.name = "parport0", .base = 0x378, .filename = "/dev/parport0"};
}

// Fails both kinds of open with the same library error, which does not tell the cause. Rows add
// the cause through may_read_write, stat_error or claim_errno, and the message has to be worked
// out from those.
FakePort refused(FakePort port) {
  port.open_exclusive = port.open_shared = E1284_INIT;
  return port;
}

// All parts in says must occur in the message, in any order. The map comes last with a default, so
// most rows can leave it out.
struct Case {
  const char* what;
  std::function<void()> play;
  std::vector<const char*> says;
  const char* map = "";
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the row.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class HwErrors : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // Before the reset, because stopping a running machine releases and closes its ports through
    // the fake and would otherwise be counted against the fresh state.
    pcport::hw::stop();
    pcport_test::reset_fake();
  }
  // Runs even when the ASSERT in the test fails because a machine did start, so that machine does
  // not reach the next test.
  void TearDown() override { pcport::hw::stop(); }
};

TEST_P(HwErrors, StopBeforeAnyLineIsDriven) {
  GetParam().play();
  pcport::Settings settings;
  settings.port_map = GetParam().map;
  auto started = pcport::hw::start(settings, pcport_test::fake_system());
  // Ends the test if a machine was started, since std::get below would throw on the wrong
  // alternative.
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  const std::string& message = std::get<std::string>(started);
  for (const char* part : GetParam().says) EXPECT_THAT(message, HasSubstr(part));
  // The message must fit on one line, whatever advice it carries.
  EXPECT_EQ(message.find('\n'), std::string::npos);
  EXPECT_TRUE(pcport_test::line_writes().empty());
  // Matters most where a port was already held when the start failed, as in the second port row,
  // where parport0 has to be given back.
  EXPECT_EQ(fake().open_now, 0);
  EXPECT_EQ(fake().claimed_now, 0) << testing::PrintToString(fake().log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HwErrors,
    testing::Values(
        Case{"no port at all",
             [] {},
             {"no parallel port at 0x378, 0x278 or 0x3BC: this computer has none",
              "sudo modprobe parport_pc ppdev", "PCPORT_MACHINE=sim"}},
        Case{"only the legacy guesses",
             [] {
               // The base is a program address, yet the expected message is the one for a computer
               // without ports, because kernel = false rules the port out.
               fake().ports = {
                   {.name = "0x378", .base = 0x378, .filename = "/dev/port", .kernel = false}};
             },
             {"no parallel port at 0x378, 0x278 or 0x3BC: this computer has none"}},
        Case{"a USB printer adapter",
             [] { fake().usb_printers = {"/dev/usb/lp0"}; },
             {"USB printer adapter /dev/usb/lp0", "cannot drive the port's lines one by one",
              "real parallel port"}},
        Case{"ports elsewhere",
             [] {
               // The port works but has a base that no program uses, so the advice is a map entry
               // and not a driver to load.
               fake().ports = {{.name = "parport0", .base = 0xD010, .filename = "/dev/parport0"}};
             },
             {"no parallel port at 0x378, 0x278 or 0x3BC",
              "the system's ports are parport0 at 0xD010 (/dev/parport0)",
              "PCPORT_MAP=0x378=parport0"}},
        Case{"a bad map",
             [] { fake().ports = {lpt()}; },
             {"PCPORT_MAP entry \"0x378=parport4\": the system has no port parport4"},
             "0x378=parport4"},
        Case{"permission denied",
             [] {
               FakePort port = refused(lpt());
               port.may_read_write = false;
               fake().ports = {port};
             },
             {"parport0 at 0x378 (/dev/parport0): permission denied on /dev/parport0",
              "belongs to group lp", "`sudo adduser $USER lp`", "log out and in again"}},
        Case{"permission denied, group without a name",
             [] {
               FakePort port = refused(lpt());
               port.may_read_write = false;
               // The fake knows names for groups 0 and 7 only, so both the message and the command
               // fall back to the number.
               port.group = 42;
               fake().ports = {port};
             },
             {"belongs to group 42", "`sudo adduser $USER 42`"}},
        Case{"held by lp at open",
             [] {
               FakePort port = refused(lpt());
               // Tells this row from a permission problem: the user may read and write the device
               // file, but claiming it alone answers busy.
               port.claim_errno = EBUSY;
               fake().ports = {port};
             },
             {"parport0 at 0x378 (/dev/parport0): the port is held by another driver",
              "printer driver lp", "`sudo modprobe -r lp`", "/etc/modprobe.d/"}},
        Case{"held at claim",
             [] {
               FakePort port = lpt();
               // The opens succeed here and only the claims fail, so the open port must be closed
               // again after both the exclusive and the shared try.
               port.claim_exclusive = port.claim_shared = E1284_SYS;
               port.claim_errno = EBUSY;
               fake().ports = {port};
             },
             {"held by another driver"}},
        Case{"no device file",
             [] {
               FakePort port = refused(lpt());
               // With the device file missing, the advice is to load ppdev and not to change
               // groups or unload a driver.
               port.stat_error = ENOENT;
               fake().ports = {port};
             },
             {"parport0 at 0x378 (/dev/parport0): there is no device file /dev/parport0",
              "`sudo modprobe ppdev`"}},
        Case{"no pin-level access",
             [] {
               FakePort port = lpt();
               port.capabilities = CAP1284_COMPAT;
               fake().ports = {port};
             },
             {"parport0 at 0x378 (/dev/parport0): the system gives no access to the port's "
              "lines one by one"}},
        Case{"other reason",
             [] {
               FakePort port = refused(lpt());
               // An error that is neither a permission problem nor a busy port has no advice of
               // its own, so the message shows the system's text for it.
               port.claim_errno = EIO;
               fake().ports = {port};
             },
             {"parport0 at 0x378 (/dev/parport0): cannot open /dev/parport0 (Input/output "
              "error)"}},
        Case{"second port refused",
             [] {
               // Listed after a port that can be had, so the failure comes with parport0 already
               // taken; the message must name parport1, the one refused.
               FakePort second =
                   refused({.name = "parport1", .base = 0x278, .filename = "/dev/parport1"});
               second.may_read_write = false;
               fake().ports = {lpt(), second};
             },
             {"parport1 at 0x278 (/dev/parport1): permission denied"}},
        Case{"no port list",
             [] { fake().find_result = E1284_NOMEM; },
             {"libieee1284 could not list the parallel ports (error -6)"}}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.what;
      for (char& c : name) {
        // Test names may hold only letters, digits and underscores, and must differ within the
        // suite. "held at claim" becomes held_at_claim. The cast is needed because isalnum is
        // undefined for negative values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
