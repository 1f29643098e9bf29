/*
 * Drives the simulated and null machines through the port and BIOS calls, and checks the values
 * returned, the trace, the clock, the counters and the capture file. The machine behind those
 * calls is shared by the whole process, so a test first installs its own with sim::reset or
 * sim::use_null_machine. Most tests then call sim::trace_begin, make their accesses and compare
 * the lines that sim::trace_take hands back, which also ends the trace. The board tests clock bits
 * through a data register instead, and look at what arrived.
 */
#include <gtest/gtest.h>

#include <string>

#include "pcport/pcport.h"
#include "pcport/sim.h"
#include "support/files.h"
#include "support/machine.h"

namespace pcport {
namespace {

// A machine with nothing plugged in, so every register reads what the machine itself gives.
class EmptyMachine : public ::testing::Test {
 protected:
  // The reset before each test matters because latches, clock and trace would otherwise carry over
  // from the test before.
  void SetUp() override {
    settings_.sim.board_port = 0;
    settings_.sim.pace = Pace::virtual_clock;
    sim::reset(settings_);
  }
  // Kept as a member so that a test can reset to the same empty machine midway.
  Settings settings_;
};

// Port numbers show as four hex digits and data as two. BS, BI and BT lines give the printer index
// first, then the result, which is a four-digit word for BT.
TEST_F(EmptyMachine, TraceShowsEveryOperationInItsFormat) {
  sim::trace_begin();
  port_write(0x378, 0xFE);
  EXPECT_EQ(port_read(0x379), 0x7F);
  EXPECT_EQ(port_read(0x378), 0xFE);
  port_write(0x3BC, 0x0A);
  EXPECT_EQ(port_read(0x3BD), 0x7F);
  EXPECT_EQ(port_read(0x279), 0x7F);
  EXPECT_EQ(bios_printer_status(0), 0x30);
  EXPECT_EQ(bios_printer_init(1), 0x30);
  EXPECT_EQ(bios_printer_status(2), 0x08);
  EXPECT_EQ(bios_table_word(0), 0x378);
  EXPECT_EQ(bios_table_word(2), 0);
  EXPECT_EQ(sim::trace_take(),
            (TraceLines{"W 0378 FE", "R 0379 7F", "R 0378 FE", "W 03BC 0A", "R 03BD 7F",
                        "R 0279 7F", "BS 0 30", "BI 1 30", "BS 2 08", "BT 0 0378", "BT 2 0000"}));
}

// The status register is there but read-only: the 0x00 written to 0x379 is traced, yet the next
// read still gives 0x7F.
TEST_F(EmptyMachine, RegistersItDoesNotHaveDropWritesAndReadFFInTheTrace) {
  sim::trace_begin();
  port_write(0x37A, 0x04);
  EXPECT_EQ(port_read(0x37A), 0xFF);
  port_write(0x0000, 0x12);
  EXPECT_EQ(port_read(0x0000), 0xFF);
  port_write(0x379, 0x00);
  EXPECT_EQ(port_read(0x379), 0x7F);
  EXPECT_EQ(port_read(0x377), 0xFF);
  EXPECT_EQ(port_read(0xFFFF), 0xFF);
  EXPECT_EQ(port_read(0x378), 0xFF);  // no write of the data latch reached it
  EXPECT_EQ(sim::trace_take(),
            (TraceLines{"W 037A 04", "R 037A FF", "W 0000 12", "R 0000 FF", "W 0379 00",
                        "R 0379 7F", "R 0377 FF", "R FFFF FF", "R 0378 FF"}));
}

TEST_F(EmptyMachine, TakingTheTraceStopsItAndResetDropsIt) {
  // Tracing works by pointing active at another machine, so the saved pointer shows whether taking
  // the trace puts the first one back.
  const Machine* untraced = active;
  sim::trace_begin();
  EXPECT_NE(active, untraced);
  port_write(0x278, 0x01);
  EXPECT_EQ(sim::trace_take(), TraceLines{"W 0278 01"});
  EXPECT_EQ(active, untraced);
  port_write(0x278, 0x02);
  EXPECT_EQ(sim::trace_take(), TraceLines{});

  sim::trace_begin();
  port_write(0x278, 0x03);
  // Resets with a trace still running: the line for the 0x03 write must be gone, not handed to the
  // next trace_take.
  sim::reset(settings_);
  EXPECT_EQ(sim::trace_take(), TraceLines{});
  EXPECT_EQ(port_read(0x278), 0xFF);  // the new machine's latches are fresh
}

TEST_F(EmptyMachine, EveryOperationIsOneMicrosecondAtVirtualPace) {
  uint64_t start = sim::now_us();
  port_write(0x378, 0);
  port_read(0x379);
  bios_printer_status(0);
  bios_printer_init(0);
  bios_table_word(0);
  // Five calls give exactly 5, so reading the clock does not itself advance it.
  EXPECT_EQ(sim::now_us() - start, 5u);
}

TEST_F(EmptyMachine, WithoutABoardTheCountersAreZero) {
  EXPECT_EQ(sim::summary().bytes_received, 0u);
  EXPECT_EQ(sim::board_register(0x01), 0);
  // Has no result to check; with no board and no capture it simply has to return.
  sim::flush_capture();
}

// One BIOS table and the trace it must give: a BT and a BS line for each of the three printers.
// The even entries, the BT lines, also label a failure, so a row needs all six.
struct BiosCase {
  std::array<uint16_t, 3> table;
  uint16_t board_port;
  TraceLines expected;
};

// Status is the port's status register XOR 0x48 with bits 0-2 clear: 0x7F gives 0x30, a
// floating bus (0xFF) gives 0xB0; a zero word gives the fixed 0x08.
const BiosCase kBiosCases[] = {
    {{0x378, 0x278, 0},
     0,
     {"BT 0 0378", "BS 0 30", "BT 1 0278", "BS 1 30", "BT 2 0000", "BS 2 08"}},
    {{0x3BC, 0x378, 0x278},
     0,
     {"BT 0 03BC", "BS 0 30", "BT 1 0378", "BS 1 30", "BT 2 0278", "BS 2 30"}},
    {{0, 0xD010, 0x379},
     0,
     {"BT 0 0000", "BS 0 08", "BT 1 D010", "BS 1 B0", "BT 2 0379", "BS 2 B0"}},
};

// The status register read is the one at table word + 1. Word 0x378 leads to 0x379, which gives
// 0x7F and so 0x30. Word 0x379 leads to 0x37A, which the machine lacks: 0xFF XOR 0x48 is 0xB7, and
// clearing bits 0-2 leaves 0xB0.
TEST(MachineBios, StatusFollowsTheTableWords) {
  for (const BiosCase& c : kBiosCases) {
    SCOPED_TRACE(c.expected[0] + " " + c.expected[2] + " " + c.expected[4]);
    Settings settings;
    settings.bios = c.table;
    settings.sim.board_port = c.board_port;
    sim::reset(settings);
    sim::trace_begin();
    for (unsigned printer = 0; printer < 3; ++printer) {
      bios_table_word(printer);
      bios_printer_status(printer);
    }
    EXPECT_EQ(sim::trace_take(), c.expected);
  }
}

// The connection searches' loop-back test: 0xFF on the data register must clear status bit 3,
// 0x00 must set it. Only the port with the board on it passes.
TEST(MachineBios, OnlyTheBoardsPortPassesTheLoopBackTest) {
  Settings settings;
  settings.sim.board_port = 0x278;
  settings.bios = {0x378, 0x278, 0};
  settings.sim.pace = Pace::virtual_clock;
  sim::reset(settings);
  bool passes[3];
  for (unsigned printer = 0; printer < 3; ++printer) {
    uint16_t base = bios_table_word(printer);
    port_write(base, 0xFF);
    bool clear_after_ff = (bios_printer_status(printer) & 0x08) == 0;
    port_write(base, 0x00);
    bool set_after_00 = (bios_printer_status(printer) & 0x08) != 0;
    // Both halves are needed. The bare port at 0x378 reports 0x30 whatever is written, so bit 3 is
    // never set and the second half fails. The zero word reports a fixed 0x08, so the first half
    // fails.
    passes[printer] = clear_after_ff && set_after_00;
  }
  EXPECT_FALSE(passes[0]);
  EXPECT_TRUE(passes[1]);
  EXPECT_FALSE(passes[2]);
}

// Eight rising clock edges carry one byte, most significant bit first.
void clock_out(uint16_t base, uint8_t byte) {
  // Bit 1 carries the data and bit 0 the clock, and the data is in place before the clock rises.
  // The first bit of 0xA5 is 1, written as 0xFE then 0xFF; the next is 0, written as 0xFC then
  // 0xFD.
  for (int bit = 7; bit >= 0; --bit) {
    uint8_t data = static_cast<uint8_t>(((byte >> bit) & 1) << 1);
    port_write(base, 0xFC | data);
    port_write(base, 0xFD | data);
  }
}

TEST(MachineBoard, OnlyItsPortReachesItAndResetUnplugsIt) {
  const support::TempDir dir;
  Settings settings = support::instant_machine(0x278);
  settings.sim.capture = dir.file("capture.bin");
  sim::reset(settings);
  clock_out(0x278, 0xA5);
  clock_out(0x378, 0x5A);
  clock_out(0x3BC, 0x5A);
  EXPECT_EQ(sim::summary().bytes_received, 1u);

  // No flush_capture comes before the file is read below, so the reset itself has to complete the
  // old board's capture.
  sim::reset(Settings{});
  EXPECT_EQ(sim::summary().bytes_received, 0u);
  EXPECT_EQ(support::read_file(settings.sim.capture), "\xA5");
}

// Unlike the empty simulated machine, this one has no data latch to read back, and 0x379 gives
// 0xFF instead of 0x7F.
TEST(MachineNull, WritesVanishAndReadsGiveFF) {
  sim::use_null_machine();
  sim::trace_begin();
  port_write(0x378, 0x00);
  EXPECT_EQ(port_read(0x378), 0xFF);
  EXPECT_EQ(port_read(0x379), 0xFF);
  EXPECT_EQ(sim::trace_take(), (TraceLines{"W 0378 00", "R 0378 FF", "R 0379 FF"}));
  EXPECT_EQ(sim::summary().bytes_received, 0u);
}

}  // namespace
}  // namespace pcport
