// Which system port each of 0x378, 0x278 and 0x3BC reaches, and the BIOS table built on it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "hw/ports.h"
#include "hw_fake_system.h"

namespace {

using pcport::hw::assign_ports;
using pcport::hw::bios_order;
using pcport::hw::Slots;
using testing::HasSubstr;

// Checks the three steps that lead from libieee1284's port list to the BIOS table: system_ports
// filters the list, assign_ports gives the ports to the three address slots under a map, and
// bios_order turns the slots into a table. The fixture holds three hand-made ports, two at program
// addresses and one at 0xD010. slot_names flattens either outcome of assign_ports into one string,
// so good and bad maps can both be checked by comparing text.
class PortMap : public testing::Test {
 protected:
  parport lpt{"parport0", 0x378, 0, nullptr, "/dev/parport0"};
  parport card{"parport1", 0xD010, 0, nullptr, "/dev/parport1"};
  parport second{"parport2", 0x278, 0, nullptr, "/dev/parport2"};
  // Points at the members above, so it must stay declared after them. Its order is also the order
  // in which the error message lists the system's ports.
  std::vector<parport*> ports{&lpt, &card, &second};

  // The names in slot order 0x378, 0x278, 0x3BC, "-" where no port is mapped.
  std::string slot_names(const std::string& map) {
    auto assigned = assign_ports(ports, map);
    // The prefix keeps an error from passing for a list of names; the bad-map test relies on it to
    // know that the map was refused.
    if (auto* error = std::get_if<std::string>(&assigned)) return "error: " + *error;
    std::string names;
    for (parport* port : std::get<Slots>(assigned)) {
      // The space goes in only once names holds something. Slots of lpt, second and null give
      // "parport0 parport2 -".
      names += (names.empty() ? "" : " ") + std::string(port ? port->name : "-");
    }
    return names;
  }
};

// An address the map leaves out falls back to the port with that base, unless an entry has already
// used that port. Ports may be named by name, device path or base address, with hex digits in
// either case and spaces around the parts.
TEST_F(PortMap, AddressesReachThePortsTheMapNames) {
  struct Case {
    const char* map;
    const char* slots;
  } cases[] = {
      {"", "parport0 parport2 -"},
      {"0x3BC=parport1", "parport0 parport2 parport1"},
      {"0x378=0xD010", "parport1 parport2 -"},
      {"0x378=0xd010", "parport1 parport2 -"},
      // parport0 is taken by 0x278, so 0x378 has no port of its own left.
      {"0x278=parport0", "- parport0 -"},
      {" 0x378 = /dev/parport1 , 0x3bc=parport0", "parport1 parport2 parport0"},
      {"0x378=parport2,0x278=parport0", "parport2 parport0 -"},
  };
  for (const Case& c : cases) EXPECT_EQ(slot_names(c.map), c.slots) << "map " << c.map;
}

TEST_F(PortMap, ABadMapSaysWhatIsWrong) {
  struct Case {
    // One port named in two ways still counts as one: 0xD010 is the base of parport1, so
    // "0x378=parport1,0x3BC=0xD010" is refused for mapping it twice.
    const char* map;
    const char* says;
  } cases[] = {
      {"0x378",
       "PCPORT_MAP entry \"0x378\" has no \"=\"; write PCPORT_MAP as ADDRESS=PORT entries "
       "separated by commas, where ADDRESS is 0x378, 0x278 or 0x3BC and PORT a device name or "
       "base address, e.g. PCPORT_MAP=0x378=parport1,0x278=0xD010"},
      {"0x378=parport0,,", "PCPORT_MAP entry \"\" has no \"=\""},
      {"0x380=parport0", "\"0x380\" is not an address the programs use"},
      {"378=parport0", "\"378\" is not an address the programs use"},
      {"0x378=", "PCPORT_MAP entry \"0x378=\" names no port"},
      {"0x378=parport9",
       "the system has no port parport9; its ports: parport0 at 0x378 (/dev/parport0), "
       "parport1 at 0xD010 (/dev/parport1), parport2 at 0x278 (/dev/parport2)"},
      {"0x278=0xE800", "the system has no port at base address 0xE800"},
      {"0x378=parport0,0x378=parport2", "PCPORT_MAP maps 0x378 twice"},
      {"0x378=parport1,0x3BC=0xD010", "maps parport1 to both 0x378 and 0x3BC"},
      // Control characters of an entry are shown escaped, never sent to the terminal.
      {"0x378\n\x1b[2J", "PCPORT_MAP entry \"0x378\\n\\x1b[2J\" has no \"=\""},
      {"0x378=parport\x1b[1m",
       "PCPORT_MAP entry \"0x378=parport\\x1b[1m\": the system has no port parport\\x1b[1m;"},
      {"0x37\t8=parport0", "\"0x37\\t8\" is not an address the programs use"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(slot_names(c.map), HasSubstr(c.says)) << "map " << c.map;
    EXPECT_THAT(slot_names(c.map), testing::StartsWith("error: PCPORT_MAP")) << "map " << c.map;
    const std::string message = slot_names(c.map);
    EXPECT_TRUE(
        std::none_of(message.begin(), message.end(), [](char b) { return b >= 0 && b < ' '; }))
        << "map " << c.map;
  }
}

TEST(BiosOrder, ListsPortsAsABiosNumbersThem) {
  // Base 1 matches none of the addresses, which shows that the table's values come from a slot's
  // position and not from the port in it.
  parport a{"a", 1, 0, nullptr, nullptr};
  struct Case {
    Slots slots;  // 0x378, 0x278, 0x3BC
    std::array<uint16_t, 3> table;
  } cases[] = {
      {{&a, &a, &a}, {0x3BC, 0x378, 0x278}},    {{&a, nullptr, &a}, {0x3BC, 0x378, 0}},
      {{nullptr, &a, nullptr}, {0x278, 0, 0}},  {{&a, &a, nullptr}, {0x378, 0x278, 0}},
      {{nullptr, nullptr, nullptr}, {0, 0, 0}},
  };
  // Empty slots leave no gap: with only the 0x278 slot filled, the table is 0x278, 0, 0.
  for (const Case& c : cases) EXPECT_EQ(bios_order(c.slots), c.table);
}

TEST(SystemPorts, LeavesOutTheLegacyGuessesTheKernelDoesNotHave) {
  pcport_test::reset_fake();
  pcport_test::fake().ports = {
      {.name = "parport0", .base = 0xD010, .filename = "/dev/parport0"},
      {.name = "0x378", .base = 0x378, .filename = "/dev/port", .kernel = false}};
  parport real{"parport0", 0xD010, 0, nullptr, "/dev/parport0"};
  parport guess{"0x378", 0x378, 0, nullptr, "/dev/port"};
  // The guess comes first and sits at 0x378, so if it were kept it would be given that address.
  parport* listed[] = {&guess, &real};
  parport_list list{2, listed};
  // Compares pointers, so the result must refer to the listed objects themselves, not to copies of
  // them.
  EXPECT_EQ(pcport::hw::system_ports(list, pcport_test::fake_system()),
            std::vector<parport*>{&real});
}

}  // namespace
