// Connection detection: the loop-back probes through the BIOS status, the order of the
// pairs, the selection left behind and the level left on each probed data register.
#include <gtest/gtest.h>

#include <array>

#include "pinweave.h"
#include "support/machine.h"
#include "support/trace.h"

namespace pinweave_test {
namespace {

using pcport::sim::trace_begin;
using pcport::sim::trace_take;
using support::instant_machine;
using support::Lines;
using support::masked;
using support::writes_of;

// Resets the simulated machine: board_port is where the board is plugged in, with 0 for no board,
// and bios holds the data port addresses the BIOS lists for LPT1 to LPT3, with 0 for a printer it
// lacks. The two are independent, so a test can make them disagree.
void start(uint16_t board_port, std::array<uint16_t, 3> bios) {
  pcport::sim::reset(instant_machine(board_port, bios));
}

// The status register the library reads now, which names the selected port.
std::string selected_status_register() {
  // The selection has no getter, so it is inferred from one traced read. An entry such as "R 0279
  // 7F" is cut to "R 0279", which drops the value read. This restarts the trace, so callers take
  // their own trace first.
  trace_begin();
  ReadStatus_();
  const Lines trace = trace_take();
  return trace.empty() ? "" : trace.front().substr(0, 6);
}

// The third slot is 0, so a probe of LPT3 fails on the BIOS status before the loop-back is tried.
constexpr std::array<uint16_t, 3> kDefaultBios = {0x378, 0x278, 0};

// Only bits 0 to 2 of the low byte choose ports. 0x08 and 0xF8 lie above them, and 0x0100 has its
// only bit in the ignored high byte. Port 2 is selected first so that a changed selection would
// show.
TEST(Connection, MasksWithoutPortBitsTouchNothing) {
  for (auto entry : {LPTConnection_, LPTConnectionInv_}) {
    for (uint16_t mask : {0x00, 0x08, 0xF8, 0x0100}) {
      start(0x378, kDefaultBios);
      SetPrinterAddress_(2);
      trace_begin();
      EXPECT_EQ(entry(mask), 0) << "mask " << mask;
      EXPECT_TRUE(trace_take().empty()) << "mask " << mask;
      EXPECT_EQ(selected_status_register(), "R 0279");
    }
  }
}

// Mask bit 0 covers two pairs, 0x378 and then 0x3BC, both checked through BIOS printer 0. The
// answer 17 rather than 1 tells the caller that the second address matched.
TEST(Connection, SecondPlaceOfTheFirstPortAnswersAs17) {
  // The BIOS lists LPT1 at 0x3BC, so the probe of 0x378 asks about the wrong port.
  start(0x3BC, {0x3BC, 0x278, 0});
  // Puts a known high level on 0x3BC, the port the BIOS reports on here, before the search starts.
  // The writes to 0x378 cannot move that level, so the first pair gets no loop-back and the search
  // goes on.
  SetPrinterAddress_(17);
  DataOut_(0xFF);
  trace_begin();
  EXPECT_EQ(LPTConnection_(1), 17);
  const Lines expected = {"W 0378 FF", "BS 0 ??", "W 0378 00", "BS 0 ??", "W 0378 FF",  //
                          "W 03BC FF", "BS 0 ??", "W 03BC 00", "BS 0 ??", "W 03BC FF"};
  EXPECT_EQ(masked(trace_take(), expected), expected);
  EXPECT_EQ(selected_status_register(), "R 03BD");

  SetPrinterAddress_(17);
  DataOut_(0xFF);
  trace_begin();
  EXPECT_EQ(LPTConnectionInv_(1), 17);
  // The Inv entry makes the same probes without the closing FF, so both data registers are left at
  // 00.
  const Lines expected_inv = {"W 0378 FF", "BS 0 ??", "W 0378 00", "BS 0 ??",  //
                              "W 03BC FF", "BS 0 ??", "W 03BC 00", "BS 0 ??"};
  EXPECT_EQ(masked(trace_take(), expected_inv), expected_inv);
  EXPECT_EQ(selected_status_register(), "R 03BD");
}

// Mask 4 asks for LPT3 alone, whose BIOS slot is 0. Status 08 after the first write ends the
// probe, so neither 00 nor a closing write follows and the register stays at FF.
TEST(Connection, PrinterTheBiosLacksFailsAfterOneWrite) {
  start(0, kDefaultBios);
  trace_begin();
  EXPECT_EQ(LPTConnection_(4), 0);
  EXPECT_EQ(trace_take(), (Lines{"W 03BC FF", "BS 2 08"}));
}

// One search run through both entries. They must agree on the answer and the selection and differ
// only in their writes, where LPTConnection_ adds a closing FF after a full probe.
struct SearchCase {
  const char* name;
  uint16_t board_port;
  std::array<uint16_t, 3> bios;
  uint16_t mask;
  uint8_t found;
  const char* selected;  // status register read afterwards
  Lines writes;          // of LPTConnection_
  Lines writes_inv;      // of LPTConnectionInv_
};

// With mask 7 the order is 0x378, 0x3BC as the second place of LPT1, 0x278, then 0x3BC as LPT3.
// For a board on LPT2 that gives three writes for each of the first three pairs and none for the
// fourth. A search that finds nothing leaves the last pair it probed selected, hence 03BD with a
// result of 0.
TEST(Connection, SearchStopsAtTheFirstPairThatAnswers) {
  const SearchCase cases[] = {
      {.name = "board on LPT1",
       .board_port = 0x378,
       .bios = kDefaultBios,
       .mask = 0x07,
       .found = 1,
       .selected = "R 0379",
       .writes = {"W 0378 FF", "W 0378 00", "W 0378 FF"},
       .writes_inv = {"W 0378 FF", "W 0378 00"}},
      {.name = "board on LPT2",
       .board_port = 0x278,
       .bios = kDefaultBios,
       .mask = 0x07,
       .found = 2,
       .selected = "R 0279",
       .writes = {"W 0378 FF", "W 0378 00", "W 0378 FF", "W 03BC FF", "W 03BC 00", "W 03BC FF",
                  "W 0278 FF", "W 0278 00", "W 0278 FF"},
       .writes_inv = {"W 0378 FF", "W 0378 00", "W 03BC FF", "W 03BC 00", "W 0278 FF",
                      "W 0278 00"}},
      {.name = "LPT2 left out of the mask",
       .board_port = 0x278,
       .bios = kDefaultBios,
       .mask = 0x05,
       .found = 0,
       .selected = "R 03BD",
       .writes = {"W 0378 FF", "W 0378 00", "W 0378 FF", "W 03BC FF", "W 03BC 00", "W 03BC FF",
                  "W 03BC FF"},
       .writes_inv = {"W 0378 FF", "W 0378 00", "W 03BC FF", "W 03BC 00", "W 03BC FF"}},
      {.name = "high bits ignored",
       .board_port = 0x278,
       .bios = kDefaultBios,
       .mask = 0xFF02,
       .found = 2,
       .selected = "R 0279",
       .writes = {"W 0278 FF", "W 0278 00", "W 0278 FF"},
       .writes_inv = {"W 0278 FF", "W 0278 00"}},
      {.name = "board on LPT3",
       .board_port = 0x3BC,
       .bios = {0x378, 0x278, 0x3BC},
       .mask = 0x04,
       .found = 3,
       .selected = "R 03BD",
       .writes = {"W 03BC FF", "W 03BC 00", "W 03BC FF"},
       .writes_inv = {"W 03BC FF", "W 03BC 00"}},
      {.name = "no board",
       .board_port = 0,
       .bios = kDefaultBios,
       .mask = 0x07,
       .found = 0,
       .selected = "R 03BD",
       .writes = {"W 0378 FF", "W 0378 00", "W 0378 FF", "W 03BC FF", "W 03BC 00", "W 03BC FF",
                  "W 0278 FF", "W 0278 00", "W 0278 FF", "W 03BC FF"},
       .writes_inv = {"W 0378 FF", "W 0378 00", "W 03BC FF", "W 03BC 00", "W 0278 FF", "W 0278 00",
                      "W 03BC FF"}},
  };
  for (const SearchCase& c : cases) {
    start(c.board_port, c.bios);
    trace_begin();
    EXPECT_EQ(LPTConnection_(c.mask), c.found) << c.name;
    EXPECT_EQ(writes_of(trace_take()), c.writes) << c.name;
    EXPECT_EQ(selected_status_register(), c.selected) << c.name;

    // The machine is reset again so the Inv search does not start from the levels the first search
    // left on the data registers.
    start(c.board_port, c.bios);
    trace_begin();
    EXPECT_EQ(LPTConnectionInv_(c.mask), c.found) << c.name;
    EXPECT_EQ(writes_of(trace_take()), c.writes_inv) << c.name;
    EXPECT_EQ(selected_status_register(), c.selected) << c.name;
  }
}

}  // namespace
}  // namespace pinweave_test
