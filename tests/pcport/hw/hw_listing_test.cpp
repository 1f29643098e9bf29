// The port listing the diagnostics print, on played systems.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hw/listing.h"
#include "hw_fake_system.h"

namespace {

using pcport_test::fake;
using testing::ElementsAre;
using testing::HasSubstr;

// Runs list_ports against the shared fake system and checks its text, problems, status and call
// log. SetUp resets the fake and gives it two ports, one at 0x378 and one at 0xD010, which no
// program address reaches without a map. A test alters fake() or a Settings first and then calls
// list(), which does the whole listing in one go. The table tests call SetUp() again for each row,
// because the fake is one global state that would otherwise carry over.
class HwListing : public testing::Test {
 protected:
  void SetUp() override {
    pcport_test::reset_fake();
    fake().ports = {{.name = "parport0", .base = 0x378, .filename = "/dev/parport0"},
                    {.name = "parport1", .base = 0xD010, .filename = "/dev/parport1"}};
  }

  pcport::PortListing list(pcport::Settings settings = {}) {
    return pcport::hw::list_ports(settings, pcport_test::fake_system());
  }
};

TEST_F(HwListing, ShowsEachPortTheAddressesAndTheBiosTable) {
  // with_lp takes the port by value and returns a changed one, so the result has to be stored back
  // for the fake to play it.
  fake().ports[1] = pcport_test::with_lp(fake().ports[1]);
  pcport::Settings settings;
  // Without this entry parport1 would be listed but reached by no address. With it the BIOS table,
  // which puts 0x3BC first, becomes 0x3BC, 0x378 and a zero for the missing third port.
  settings.hw.port_map = "0x3BC=parport1";
  pcport::PortListing listing = list(settings);
  EXPECT_EQ(listing.text,
            "Parallel ports of this computer:\n"
            "  parport0 at 0x378 (/dev/parport0)\n"
            "    access: ppdev through /dev/parport0 (group lp)\n"
            "    this user may open it: yes, exclusively\n"
            "  parport1 at 0xD010 (/dev/parport1)\n"
            "    access: ppdev through /dev/parport1 (group lp)\n"
            "    this user may open it: yes, shared with another driver (unload lp for "
            "exclusive use)\n"
            "Addresses the programs use, with PCPORT_MAP=0x3BC=parport1:\n"
            "  0x378 -> parport0\n"
            "  0x278 -> no port (writes dropped, reads 0xFF)\n"
            "  0x3BC -> parport1\n"
            "BIOS table: LPT1 0x3BC, LPT2 0x378, LPT3 0x0\n");
  // An address with no port, here 0x278, is shown in the text but is not a problem as long as
  // another address reaches one.
  EXPECT_THAT(listing.problems, ElementsAre());
  EXPECT_EQ(listing.status, 0);
}

TEST_F(HwListing, ClaimsEachPortForAMomentAndWritesNoLine) {
  // No map is set, so parport1 at 0xD010 serves no address, yet it is tried like parport0. The
  // exact log shows that each port is released and closed before the next is opened, that the list
  // is freed last, and that no data or control write comes in between.
  list();
  EXPECT_THAT(fake().log, ElementsAre("open parport0 excl", "claim parport0", "release parport0",
                                      "close parport0", "open parport1 excl", "claim parport1",
                                      "release parport1", "close parport1", "free"));
  EXPECT_EQ(fake().open_now, 0);
  EXPECT_EQ(fake().claimed_now, 0);
}

TEST_F(HwListing, SaysWhyAPortCannotBeHadAndHowItIsReached) {
  // An empty filename drops the path in brackets from the port's heading, so the /dev/parport0 in
  // the reason below cannot come from this field.
  fake().ports[0].filename = "";
  fake().ports[0].stat_error = ENOENT;
  // Both kinds of open must fail: with only the exclusive one refused, the listing could still
  // report the port as shared or as raw port I/O.
  fake().ports[0].open_exclusive = E1284_INIT;
  fake().ports[0].open_shared = E1284_INIT;
  fake().root = true;
  EXPECT_THAT(list().text, HasSubstr("  parport0 at 0x378\n"
                                     "    access: raw port I/O (this user is root)\n"
                                     "    this user may open it: no: parport0 at 0x378: there is "
                                     "no device file /dev/parport0;"));
}

// The port's lines and the words under them, as a real kernel answers in each case.
TEST_F(HwListing, TellsHowEachPortWouldBeHeld) {
  using pcport_test::FakePort;
  // play is a plain function pointer, so a row can use the fake's helpers or a lambda without
  // captures. It gets a copy of parport0 and returns the port to be listed.
  struct Case {
    const char* what;
    FakePort (*play)(FakePort);
    const char* lines;
  } cases[] = {
      {"nothing else on the port", [](FakePort port) { return port; },
       "  parport0 at 0x378 (/dev/parport0)\n"
       "    access: ppdev through /dev/parport0 (group lp)\n"
       "    this user may open it: yes, exclusively\n"},
      {"the printer driver lp on the port", pcport_test::with_lp,
       "  parport0 at 0x378 (/dev/parport0)\n"
       "    access: ppdev through /dev/parport0 (group lp)\n"
       "    this user may open it: yes, shared with another driver (unload lp for exclusive "
       "use)\n"},
      {"raw port I/O, no other driver", pcport_test::raw_io,
       "  parport0 at 0x378\n"
       "    access: raw port I/O (this user is root)\n"
       "    this user may open it: yes, through raw port I/O, which cannot keep other drivers "
       "off the port (load ppdev for exclusive use)\n"},
      {"held by another program", pcport_test::held_elsewhere,
       "  parport0 at 0x378 (/dev/parport0)\n"
       "    access: ppdev through /dev/parport0 (group lp)\n"
       "    this user may open it: no: parport0 at 0x378 (/dev/parport0): the port is held by "
       "another driver or program, which keeps it to itself. End the program that holds it "
       "(`sudo fuser -v /dev/parport0` names it) or unload the driver, then start again\n"},
      {"a device file of root's alone",
       [](FakePort port) {
         port.filename.clear();
         port.open_exclusive = port.open_shared = E1284_INIT;
         port.may_read_write = false;
         // Group 0 has the name root in the fake and mode 0600 grants a group nothing, so joining
         // the group would not help. The expected advice therefore starts with a device rule and
         // only then has the user join lp.
         port.group = 0;
         port.mode = 0600;
         return port;
       },
       "  parport0 at 0x378\n"
       "    access: ppdev through /dev/parport0 (group root)\n"
       "    this user may open it: no: parport0 at 0x378: permission denied on /dev/parport0, "
       "which belongs to root:root with mode 0600, so no group may open it. Give the port to "
       "group lp with a device rule, as Debian's own rules do: `echo 'SUBSYSTEM==\"ppdev\", "
       "GROUP=\"lp\", MODE=\"0660\"' | sudo tee /etc/udev/rules.d/60-ppdev.rules` and `sudo "
       "udevadm trigger`; then join lp with `sudo adduser $USER lp`, and log out and in again\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    // Set after SetUp(), which resets the fake. The raw port I/O row needs it for its "this user
    // is root" line; the other rows show that being root does not by itself change the access line
    // when there is a device file.
    fake().root = true;
    // The call reads the fresh parport0 before the assignment replaces the list, which leaves that
    // port as the only one.
    fake().ports = {c.play(fake().ports[0])};
    std::string text = list().text;
    // The expected text runs from the first heading through to the next one, so an extra or
    // missing line for the port fails the row too.
    EXPECT_THAT(text, HasSubstr(std::string("Parallel ports of this computer:\n") + c.lines +
                                "Addresses the programs use:\n"))
        << c.what;
  }
}

TEST_F(HwListing, TheBiosTableSettingReplacesTheDerivedOne) {
  pcport::Settings settings;
  // The derived table would be 0x378, 0, 0 here. The setting names 0x278, which has no port behind
  // it, and is printed as given.
  settings.bios = {0x278, 0, 0};
  settings.bios_set = true;
  EXPECT_THAT(list(settings).text, HasSubstr("BIOS table (PCPORT_BIOS): LPT1 0x278, LPT2 0x0, "
                                             "LPT3 0x0\n"));
}

TEST_F(HwListing, ProblemsComeWithTheirStatus) {
  struct Case {
    const char* what;
    // Takes the settings by reference because one row changes the map, while the others change the
    // fake and leave the settings alone.
    void (*arrange)(pcport::Settings&);
    const char* problem;
    // 1 where the system was listed but none of the three addresses has a port, 2 where the map is
    // bad or the ports could not be listed.
    int status;
  } cases[] = {
      {"no port at all", [](pcport::Settings&) { fake().ports.clear(); },
       "PCPORT_MACHINE=hw: no parallel port at 0x378, 0x278 or 0x3BC: this computer has none", 1},
      {"no port at the addresses", [](pcport::Settings&) { fake().ports[0].base = 0xE800; },
       "PCPORT_MACHINE=hw: no parallel port at 0x378, 0x278 or 0x3BC; the system's ports are "
       "parport0 at 0xE800",
       1},
      {"bad map", [](pcport::Settings& s) { s.hw.port_map = "0x378=parport7"; },
       "PCPORT_MAP entry \"0x378=parport7\": the system has no port parport7", 2},
      {"cannot list", [](pcport::Settings&) { fake().find_result = E1284_SYS; },
       "libieee1284 could not list the ports (error", 2},
  };
  for (const Case& c : cases) {
    SetUp();
    pcport::Settings settings;
    c.arrange(settings);
    pcport::PortListing listing = list(settings);
    // ASSERT rather than EXPECT, as problems[0] below must exist; a failure here ends the test
    // without running the later rows.
    ASSERT_EQ(listing.problems.size(), 1u) << c.what;
    EXPECT_THAT(listing.problems[0], HasSubstr(c.problem)) << c.what;
    EXPECT_EQ(listing.status, c.status) << c.what;
    // Holds for the failing rows as well: a listing that ends in a problem must not leave a port
    // open.
    EXPECT_EQ(fake().open_now, 0) << c.what;
  }
}

}  // namespace
