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
using testing::Not;

// A port at the first standard address with all else left at FakePort's defaults; most cases start
// from it and spoil one thing.
FakePort lpt() {
  return {.name = "parport0", .base = 0x378, .filename = "/dev/parport0"};
}

// Fails the exclusive and the shared open alike, so no claim can follow. The reason is told apart
// by what a case sets on top: claim_errno, stat_error or the file's owner and mode.
FakePort refused(FakePort port) {
  port.open_exclusive = port.open_shared = E1284_INIT;
  return port;
}

// As a real kernel shows it: libieee1284 cannot open the device file, so it names none.
FakePort denied(FakePort port, uid_t owner, gid_t group, mode_t mode) {
  port = refused(port);
  // The fake still finds this port by path: with no filename it answers to "/dev/" plus the name,
  // here "/dev/parport0", which is how the messages can name a file the library did not.
  port.filename.clear();
  port.may_read_write = false;
  port.owner = owner;
  port.group = group;
  port.mode = mode;
  return port;
}

// One row of the table. `play` arranges the fake, `map` goes into the settings as the port map,
// and the message must then hold every part in `says` and none in `never_says`. `what` also
// becomes the test's name, so it has to stay unique.
struct Case {
  const char* what;
  std::function<void()> play;
  std::vector<const char*> says;
  const char* map = "";
  std::vector<const char*> never_says = {};
};

// GoogleTest finds this by argument-dependent lookup and shows the case by its words instead of a
// dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class HwErrors : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The stop comes before the reset: a close or release counted after it would take the fresh
    // counters below zero and fail the next test.
    pcport::hw::stop();
    pcport_test::reset_fake();
  }
  // Runs after a failed assertion as well, so a start that succeeded against expectation does not
  // reach into the next test.
  void TearDown() override { pcport::hw::stop(); }
};

TEST_P(HwErrors, StopBeforeAnyLineIsDriven) {
  // The fake has to be arranged before start(), which looks for the ports.
  GetParam().play();
  pcport::Settings settings;
  settings.hw.port_map = GetParam().map;
  auto started = pcport::hw::start(settings, pcport_test::fake_system());
  // start() gives a string when it fails. This must be an ASSERT, because std::get below would
  // throw on the other alternative.
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  const std::string& message = std::get<std::string>(started);
  for (const char* part : GetParam().says) EXPECT_THAT(message, HasSubstr(part));
  for (const char* part : GetParam().never_says) EXPECT_THAT(message, Not(HasSubstr(part)));
  // The whole message has to fit on one line, whatever advice it carries.
  EXPECT_EQ(message.find('\n'), std::string::npos);
  // Reads are allowed on the way to a failure; only data and control writes count here.
  EXPECT_TRUE(pcport_test::line_writes().empty());
  // Both counters go up on success only, so zero means that each open and claim that worked was
  // undone. The log printed below shows the order of the calls when one was not.
  EXPECT_EQ(fake().open_now, 0);
  EXPECT_EQ(fake().claimed_now, 0) << testing::PrintToString(fake().log);
}

// The permission cases turn on the mode's group digit and the group itself. With 0660 and group 7
// the advice is to join lp; with 0600 joining would not help, so a device rule is proposed; group
// 0 is never proposed for joining, even with 0660. Group 42 and user 1234 have no names and appear
// as numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, HwErrors,
    testing::Values(
        Case{.what = "no port at all",
             .play = [] {},
             .says = {"no parallel port at 0x378, 0x278 or 0x3BC: this computer has none",
                      "sudo modprobe parport_pc ppdev", "PCPORT_MACHINE=sim"}},
        Case{.what = "only the legacy guesses",
             .play =
                 [] {
                   // The address is a standard one, but `kernel = false` makes kernel_lists() deny
                   // the port, so the message is the same as with no port at all.
                   fake().ports = {
                       {.name = "0x378", .base = 0x378, .filename = "/dev/port", .kernel = false}};
                 },
             .says = {"no parallel port at 0x378, 0x278 or 0x3BC: this computer has none"}},
        Case{.what = "a USB printer adapter",
             .play = [] { fake().usb_printers = {"/dev/usb/lp0"}; },
             .says = {"USB printer adapter /dev/usb/lp0",
                      "cannot drive the port's lines one by one", "real parallel port"}},
        Case{.what = "ports elsewhere",
             .play =
                 [] {
                   // A port the kernel knows, but at none of the three standard addresses: it is
                   // not taken unasked, only offered as a map entry.
                   fake().ports = {
                       {.name = "parport0", .base = 0xD010, .filename = "/dev/parport0"}};
                 },
             .says = {"no parallel port at 0x378, 0x278 or 0x3BC",
                      "the system's ports are parport0 at 0xD010 (/dev/parport0)",
                      "PCPORT_MAP=0x378=parport0"}},
        Case{.what = "a bad map",
             .play = [] { fake().ports = {lpt()}; },
             .says = {"PCPORT_MAP entry \"0x378=parport4\": the system has no port parport4"},
             .map = "0x378=parport4"},
        Case{.what = "permission denied",
             .play = [] { fake().ports = {denied(lpt(), 0, 7, 0660)}; },
             .says = {"parport0 at 0x378: permission denied on /dev/parport0",
                      "belongs to group lp", "`sudo adduser $USER lp`", "log out and in again"}},
        Case{.what = "permission denied, group without a name",
             .play = [] { fake().ports = {denied(lpt(), 0, 42, 0660)}; },
             .says = {"belongs to group 42", "`sudo adduser $USER 42`"}},
        Case{.what = "permission denied, only root may open it",
             .play = [] { fake().ports = {denied(lpt(), 0, 0, 0600)}; },
             .says = {"parport0 at 0x378: permission denied on /dev/parport0, which belongs to "
                      "root:root with mode 0600, so no group may open it",
                      "SUBSYSTEM==\"ppdev\", GROUP=\"lp\", MODE=\"0660\"", "/etc/udev/rules.d/",
                      "`sudo adduser $USER lp`"},
             .never_says = {"adduser $USER root"}},
        Case{.what = "permission denied, group lp without rights",
             .play = [] { fake().ports = {denied(lpt(), 0, 7, 0600)}; },
             .says = {"belongs to root:lp with mode 0600, so no group may open it", "device rule"}},
        Case{.what = "permission denied, group root",
             .play = [] { fake().ports = {denied(lpt(), 0, 0, 0660)}; },
             .says = {"belongs to root:root with mode 0660, and group root is no group to join",
                      "`sudo adduser $USER lp`"},
             .never_says = {"adduser $USER root"}},
        Case{.what = "permission denied, owner and group without names",
             .play = [] { fake().ports = {denied(lpt(), 1234, 42, 0640)}; },
             .says = {"belongs to 1234:42 with mode 0640"}},
        Case{
            .what = "held by another program",
            .play = [] { fake().ports = {pcport_test::held_elsewhere(lpt())}; },
            .says =
                {"parport0 at 0x378 (/dev/parport0): the port is held by another driver or program",
                 "`sudo fuser -v /dev/parport0`", "unload the driver"}},
        Case{.what = "held, the device file busy",
             .play =
                 [] {
                   FakePort port = refused(lpt());
                   // Here the open itself fails and only the errno tells that the port is held; in
                   // the case above the opens work and the claims fail.
                   port.claim_errno = EBUSY;
                   fake().ports = {port};
                 },
             .says = {"parport0 at 0x378 (/dev/parport0): the port is held by another driver"}},
        Case{.what = "held at claim",
             .play =
                 [] {
                   FakePort port = lpt();
                   // Both opens succeed and both claims fail, so this case also checks that a port
                   // opened in vain is closed again.
                   port.claim_exclusive = port.claim_shared = E1284_SYS;
                   port.claim_errno = EBUSY;
                   fake().ports = {port};
                 },
             .says = {"held by another driver"}},
        Case{.what = "no port behind the device file",
             .play =
                 [] {
                   FakePort port = refused(lpt());
                   // The device file is there, but opening it reports that no device answers to
                   // it; a missing file is the ENOENT of the next case.
                   port.claim_errno = ENODEV;
                   fake().ports = {port};
                 },
             .says = {"/dev/parport0 has no port behind it", "`sudo modprobe parport_pc ppdev`"}},
        Case{.what = "no device file",
             .play =
                 [] {
                   FakePort port = refused(lpt());
                   port.stat_error = ENOENT;
                   fake().ports = {port};
                 },
             .says = {"parport0 at 0x378 (/dev/parport0): there is no device file /dev/parport0",
                      "`sudo modprobe ppdev`"}},
        Case{.what = "no device file, as a user without ppdev",
             .play =
                 [] {
                   FakePort port = refused(lpt());
                   // With no filename from the library the message drops the "(/dev/parport0)"
                   // after the address, yet still names the missing file.
                   port.filename.clear();
                   port.stat_error = ENOENT;
                   fake().ports = {port};
                 },
             .says = {"parport0 at 0x378: there is no device file /dev/parport0"}},
        Case{.what = "no pin-level access",
             .play =
                 [] {
                   FakePort port = lpt();
                   // Opening works either way but offers compatibility mode alone, so the refusal
                   // comes from the capabilities and the open port must be closed.
                   port.capabilities_exclusive = port.capabilities = CAP1284_COMPAT;
                   fake().ports = {port};
                 },
             .says = {"parport0 at 0x378 (/dev/parport0): the system gives no access to the port's "
                      "lines one by one"}},
        Case{.what = "other reason",
             .play =
                 [] {
                   FakePort port = refused(lpt());
                   // An errno without advice of its own: the message falls back on the system's
                   // text for it.
                   port.claim_errno = EIO;
                   fake().ports = {port};
                 },
             .says = {"parport0 at 0x378 (/dev/parport0): cannot open /dev/parport0 (Input/output "
                      "error)"}},
        Case{.what = "second port refused",
             .play =
                 [] {
                   // The first port is in order, so whatever was opened or claimed on it must be
                   // given back when the second is refused.
                   fake().ports = {
                       lpt(),
                       denied({.name = "parport1", .base = 0x278, .filename = "/dev/parport1"}, 0,
                              7, 0660)};
                 },
             .says = {"parport1 at 0x278: permission denied on /dev/parport1"}},
        Case{.what = "no port list",
             .play = [] { fake().find_result = E1284_NOMEM; },
             .says = {"libieee1284 could not list the parallel ports (error -6)"}}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name = info.param.what;
      for (char& c : name) {
        // Test names may hold only letters, digits and underscores: "a bad map" becomes
        // "a_bad_map". The cast matters because isalnum is undefined for negative values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
