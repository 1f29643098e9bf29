// The real-port machine on played systems: what reaches libieee1284 for each operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "hw/machine.h"
#include "hw/open.h"
#include "hw_fake_system.h"

namespace {

using pcport_test::fake;
using pcport_test::FakePort;
using testing::ElementsAre;
using Log = std::vector<std::string>;

class HwMachine : public testing::Test {
 protected:
  void SetUp() override {
    pcport::hw::stop();
    pcport_test::reset_fake();
    fake().ports = {{.name = "parport0", .base = 0x378, .filename = "/dev/parport0"},
                    {.name = "parport1", .base = 0x278, .filename = "/dev/parport1"}};
  }
  void TearDown() override { pcport::hw::stop(); }

  const pcport::Machine* start(pcport::Settings settings = {}) {
    auto started = pcport::hw::start(settings, pcport_test::fake_system());
    if (auto* error = std::get_if<std::string>(&started)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    fake().log.clear();
    return std::get<const pcport::Machine*>(started);
  }
};

TEST_F(HwMachine, OpensAndClaimsEveryMappedPortExclusivelyAtStart) {
  pcport::hw::start({}, pcport_test::fake_system());
  EXPECT_THAT(fake().log, ElementsAre("open parport0 excl", "claim parport0", "open parport1 excl",
                                      "claim parport1"));
}

TEST_F(HwMachine, TakesThePortSharedWhenExclusiveAccessIsRefused) {
  using pcport::hw::Hold;
  struct Case {
    const char* what;
    std::function<FakePort(FakePort)> system;
    Hold hold;
    Log log;
  } cases[] = {
      {"nothing else on the port",
       [](FakePort port) { return port; },
       Hold::exclusive,
       {"open parport0 excl", "claim parport0"}},
      {"raw port I/O",
       pcport_test::raw_io,
       Hold::unguarded,
       {"open parport0 excl", "open parport0 shared", "claim parport0"}},
      {"claim refused",
       [](FakePort port) {
         port.claim_exclusive = E1284_SYS;
         return port;
       },
       Hold::shared,
       {"open parport0 excl", "claim parport0", "close parport0", "open parport0 shared",
        "claim parport0"}},
      // The exclusive open's guessed capabilities lack pin-level access; the shared open has it.
      {"the printer driver lp on the port",
       pcport_test::with_lp,
       Hold::shared,
       {"open parport0 excl", "claim parport0", "close parport0", "open parport0 shared",
        "claim parport0"}},
  };
  for (const Case& c : cases) {
    SetUp();
    fake().ports = {c.system(fake().ports[0])};
    EXPECT_TRUE(std::holds_alternative<const pcport::Machine*>(
        pcport::hw::start({}, pcport_test::fake_system())))
        << c.what;
    EXPECT_EQ(fake().log, c.log) << c.what;

    pcport::hw::stop();
    parport_list list{0, nullptr};
    fake().log.clear();
    pcport_test::fake_system().find_ports(&list, 0);
    auto taken = pcport::hw::take_port(list.portv[0], pcport_test::fake_system());
    EXPECT_EQ(std::get_if<Hold>(&taken) ? *std::get_if<Hold>(&taken) : Hold{}, c.hold) << c.what;
    EXPECT_EQ(fake().log, c.log) << c.what;
    pcport_test::fake_system().free_ports(&list);
  }
}

TEST_F(HwMachine, StopReleasesThePortsAndLeavesTheirLinesAlone) {
  start();
  pcport::hw::stop();
  EXPECT_THAT(fake().log, ElementsAre("release parport0", "close parport0", "release parport1",
                                      "close parport1", "free"));
}

TEST_F(HwMachine, RegistersReachTheirPortAndAbsentOnesAreDropped) {
  const pcport::Machine* m = start();
  fake().ports[0].data = 0x5A;
  m->write(0x378, 0xFE);
  m->write(0x278, 0x01);
  m->write(0x3BC, 0x00);  // no port there
  m->write(0x379, 0x00);  // a status register takes no writes
  m->write(0x37A, 0x00);  // nor does the control register, which the programs never touch
  EXPECT_EQ(m->read(0x378), 0x5A);
  EXPECT_EQ(m->read(0x3BD), 0xFF);
  EXPECT_EQ(m->read(0x37A), 0xFF);
  EXPECT_EQ(m->read(0x300), 0xFF);
  EXPECT_THAT(fake().log,
              ElementsAre("data parport0 FE", "data parport1 01", "read_data parport0"));
}

// libieee1284 hands the busy line back as it is on the cable; the PC's register inverts it.
TEST_F(HwMachine, StatusReadsAsThePcRegisterHoldsIt) {
  const pcport::Machine* m = start();
  struct Case {
    int library;
    uint8_t reg;
  } cases[] = {{0x00, 0x80}, {0x80, 0x00}, {0x78, 0xF8}, {0xD8, 0x58}, {0x10, 0x90}};
  for (const Case& c : cases) {
    fake().ports[1].status = c.library;
    EXPECT_EQ(m->read(0x279), c.reg) << "library value " << c.library;
  }
  fake().ports[1].status = E1284_NOTAVAIL;
  EXPECT_EQ(m->read(0x279), 0xFF);
}

TEST_F(HwMachine, BiosTableListsTheMappedPortsInBiosOrder) {
  fake().ports.push_back({.name = "parport2", .base = 0xE800, .filename = "/dev/parport2"});
  pcport::Settings settings;
  settings.hw.port_map = "0x3BC=parport2";
  const pcport::Machine* m = start(settings);
  EXPECT_EQ(m->bios_table(0), 0x3BC);
  EXPECT_EQ(m->bios_table(1), 0x378);
  EXPECT_EQ(m->bios_table(2), 0x278);
  EXPECT_EQ(m->bios_table(3), 0);

  settings.bios_set = true;
  settings.bios = {0x278, 0, 0x378};
  m = start(settings);
  EXPECT_EQ(m->bios_table(0), 0x278);
  EXPECT_EQ(m->bios_table(1), 0);
  EXPECT_EQ(m->bios_table(2), 0x378);
}

TEST_F(HwMachine, BiosStatusIsTheRegisterWithBits3And6TurnedAndTheLowBitsClear) {
  const pcport::Machine* m = start();  // LPT1 = 0x378, LPT2 = 0x278, LPT3 none
  struct Case {
    int library;  // status as libieee1284 reports it
    uint8_t bios;
  } cases[] = {{0x78, 0xB0}, {0x70, 0xB8}, {0xFF, 0x30}, {0x87, 0x48}, {0x00, 0xC8}};
  for (const Case& c : cases) {
    fake().ports[0].status = c.library;
    EXPECT_EQ(m->bios_status(0), c.bios) << "library value " << c.library;
  }
  fake().log.clear();
  EXPECT_EQ(m->bios_status(2), 0x08);
  EXPECT_EQ(m->bios_status(7), 0x08);
  EXPECT_TRUE(fake().log.empty());
}

// The pulse as the PC's register sees it is 0x08 then 0x0C; libieee1284 takes the levels of
// the inverted strobe, auto-feed and select-in lines, so it is given 0x03 then 0x07.
TEST_F(HwMachine, BiosInitialisePulsesTheInitialiseLine) {
  const pcport::Machine* m = start();
  fake().ports[1].status = 0x78;
  EXPECT_EQ(m->bios_init(1), 0xB0);
  EXPECT_THAT(fake().log,
              ElementsAre("control parport1 03", "control parport1 07", "read_status parport1"));
  EXPECT_THAT(fake().sleeps_us, ElementsAre(100));
  fake().log.clear();
  EXPECT_EQ(m->bios_init(2), 0x08);
  EXPECT_TRUE(fake().log.empty());
}

TEST_F(HwMachine, BiosOnATableWordWithNoPortBehindItReadsAnEmptyBus) {
  pcport::Settings settings;
  settings.bios_set = true;
  settings.bios = {0x3BC, 0, 0};
  const pcport::Machine* m = start(settings);
  EXPECT_EQ(m->bios_init(0), 0xB0);  // (0xFF ^ 0x48) & 0xF8
  EXPECT_TRUE(fake().log.empty());
}

}  // namespace

// A caller waiting for the board reads its status register over and over with nothing
// written. Once the register has answered the same twice, each further read first sleeps a
// millisecond; anything else in between, or a new answer, ends the wait. Every read stays
// one read of the port.
TEST_F(HwMachine, AStatusPolledWithNothingWrittenSleepsBeforeEachFurtherRead) {
  struct Case {
    const char* steps;  // r read 0x379, c the status changes and 0x379 is read, o read 0x279,
                        // w write 0x378, d read 0x378, b BIOS status of LPT1
    const char* slept;  // z where the step slept first
  } cases[] = {
      {"rrrrr", "..zzz"},   {"rrwrrr", ".....z"}, {"rrcrrr", "..z.zz"},
      {"rrorro", "......"}, {"rrdrrr", ".....z"}, {"rrbrrr", ".....z"},
  };
  for (const Case& c : cases) {
    const pcport::Machine* m = start();
    std::string slept;
    int reads = 0;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      const size_t sleeps = fake().sleeps_us.size();
      switch (*step) {
        case 'c':
          fake().ports[0].status ^= 0x10;
          [[fallthrough]];
        case 'r':
          m->read(0x379);
          ++reads;
          break;
        case 'o':
          m->read(0x279);
          break;
        case 'w':
          m->write(0x378, 0xFE);
          break;
        case 'd':
          m->read(0x378);
          break;
        case 'b':
          m->bios_status(0);
          ++reads;
          break;
      }
      slept += fake().sleeps_us.size() > sleeps ? 'z' : '.';
    }
    EXPECT_EQ(slept, c.slept) << c.steps;
    for (long us : fake().sleeps_us) EXPECT_EQ(us, 1000) << c.steps;
    EXPECT_EQ(std::count(fake().log.begin(), fake().log.end(), "read_status parport0"), reads)
        << c.steps;
    fake().sleeps_us.clear();
  }
}
