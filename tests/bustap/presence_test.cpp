/*
 * Checks how the library finds a board: which ports the BIOS lists, and which pair of data
 * register and printer number passes a probe. One Search record serves LPTCONNECTION, which takes
 * a mask of ports, and LPTCHECKBUSTAP, which takes one port code; each case holds the result and
 * the literal trace. The pairs are 0x378 with printer 0, 0x3BC with printer 0, 0x278 with printer
 * 1 and 0x3BC with printer 2, reported as 1, 17, 2 and 3. A connection probe that passes leaves
 * the data register at FF, a check at 00.
 */
#include <gtest/gtest.h>

#include "bustap.h"
#include "case_names.h"
#include "pcport/pcport.h"
#include "support/machine.h"
#include "support/trace.h"

namespace bustap_test {
namespace {

using support::concat;
using support::instant_machine;
using support::Lines;
using support::masked;
using support::traced;

// present has one bit for each printer number: entries 0 and 2 give 1 + 4 = 5. A 0 in bios means
// that no port is listed in that place.
struct BiosTable {
  const char* name;
  std::array<uint16_t, 3> bios;
  uint8_t present;
  // Three BT lines, one for each table entry in order, with a BI line straight after each entry
  // that is not 0.
  Lines trace;
};

void PrintTo(const BiosTable& table, std::ostream* out) {
  *out << table.name;
}

class LptAddress : public ::testing::TestWithParam<BiosTable> {};

// The trace must match line for line, so initialising an unlisted printer or writing to a data
// register would fail it. In the Empty case the board is at 0x378 and the answer is still 0: only
// the table counts.
TEST_P(LptAddress, ReportsAndInitialisesTheListedPortsOnly) {
  pcport::sim::reset(instant_machine(pcport::kPort378, GetParam().bios));
  const Lines trace = traced([this] { EXPECT_EQ(LPT_ADDRESS(), GetParam().present); });
  EXPECT_EQ(masked(trace, GetParam().trace), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, LptAddress,
    ::testing::Values(BiosTable{"FirstAndThird",
                                {0x378, 0, 0x3BC},
                                5,
                                {"BT 0 0378", "BI 0 ??", "BT 1 0000", "BT 2 03BC", "BI 2 ??"}},
                      BiosTable{"Empty", {0, 0, 0}, 0, {"BT 0 0000", "BT 1 0000", "BT 2 0000"}},
                      BiosTable{"All",
                                {0x3BC, 0x378, 0x278},
                                7,
                                {"BT 0 03BC", "BI 0 ??", "BT 1 0378", "BI 1 ??", "BT 2 0278",
                                 "BI 2 ??"}}),
    name_of<BiosTable>);

// One search: where the board is, what the BIOS lists, what is asked, and what must happen.
struct Search {
  const char* name;
  uint16_t board;
  std::array<uint16_t, 3> bios;
  // A mask of ports for LPTCONNECTION, a port code for LPTCHECKBUSTAP. It is 16 bits wide so that
  // cases can set a high byte, which must be ignored.
  uint16_t argument;
  uint8_t found;
  Lines trace;
};

void PrintTo(const Search& search, std::ostream* out) {
  *out << search.name;
}

// A probe of one pair that makes all three writes: every connection probe whose status does
// not fail at once, and a check probe that fails on the second status.
Lines three_writes(const char* data, const char* printer) {
  // The status values are left open; what counts is the printer asked and the order. A status
  // follows the FF and the 00, and the last FF restores the idle level.
  const std::string bs = std::string("BS ") + printer + " ??";
  const std::string w = std::string("W ") + data;
  return {w + " FF", bs, w + " 00", bs, w + " FF"};
}

// A check probe that passes: no restoring write.
Lines left_low(const char* data, const char* printer) {
  // Without the last line the sequence ends on the status after 00, so the register stays at 00,
  // which the Check test reads back.
  Lines lines = three_writes(data, printer);
  lines.pop_back();
  return lines;
}

class Connection : public ::testing::TestWithParam<Search> {};

// Port code 0 is refused before any port is touched, so COMMANDIN only stores the factor.
// Otherwise the probe writes would wait by whatever factor an earlier call had left, up to 65504
// passes.
TEST_P(Connection, ProbesThePairsOfTheMaskInOrderUntilOnePasses) {
  const Search& s = GetParam();
  COMMANDIN(0, 0, 1);  // factor 1: one pass after each probe write
  pcport::sim::reset(instant_machine(s.board, s.bios));
  const Lines trace = traced([&s] { EXPECT_EQ(LPTCONNECTION(s.argument), s.found); });
  EXPECT_EQ(masked(trace, s.trace), s.trace);
  // With nothing found, board may be 0, which is no register to read.
  if (s.found != 0) {
    EXPECT_EQ(pcport::port_read(s.board), 0xFF);
  }
}

const std::array<uint16_t, 3> kDefaultBios = {0x378, 0x278, 0};

// Bit 0 of the mask asks for 0x378 and then 0x3BC, both with printer 0, bit 1 for 0x278 and bit 2
// for 0x3BC with printer 2. Mask 7 with the board at 0x278 therefore fails twice before it passes.
// With an empty BIOS table the status after FF is already 08, an error, so each of the four pairs
// ends after one write. 0x01F8 has none of the low three bits set and probes nothing.
INSTANTIATE_TEST_SUITE_P(
    Searches, Connection,
    ::testing::Values(Search{.name = "FirstPairStopsTheSearch",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 7,
                             .found = 1,
                             .trace = three_writes("0378", "0")},
                      Search{.name = "SecondPortAfterTwoFailures",
                             .board = 0x278,
                             .bios = kDefaultBios,
                             .argument = 7,
                             .found = 2,
                             .trace = concat({three_writes("0378", "0"), three_writes("03BC", "0"),
                                              three_writes("0278", "1")})},
                      Search{
                          .name = "FirstPortInItsSecondPlace",
                          .board = 0x3BC,
                          .bios = {0x3BC, 0x278, 0},
                          .argument = 1,
                          .found = 17,
                          .trace = concat({three_writes("0378", "0"), three_writes("03BC", "0")})},
                      Search{.name = "ThirdPortByItsHighBitIgnoringTheHighByte",
                             .board = 0x3BC,
                             .bios = {0x378, 0x278, 0x3BC},
                             .argument = 0x0104,
                             .found = 3,
                             .trace = three_writes("03BC", "2")},
                      Search{.name = "ErrorAfterFFFailsAfterOneWrite",
                             .board = 0,
                             .bios = {0, 0, 0},
                             .argument = 7,
                             .found = 0,
                             .trace = {"W 0378 FF", "BS 0 08", "W 03BC FF", "BS 0 08", "W 0278 FF",
                                       "BS 1 08", "W 03BC FF", "BS 2 08"}},
                      Search{.name = "NoBoard",
                             .board = 0,
                             .bios = kDefaultBios,
                             .argument = 3,
                             .found = 0,
                             .trace = concat({three_writes("0378", "0"), three_writes("03BC", "0"),
                                              three_writes("0278", "1")})},
                      Search{.name = "Mask0",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 0,
                             .found = 0,
                             .trace = {}},
                      Search{.name = "Mask8",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 8,
                             .found = 0,
                             .trace = {}},
                      Search{.name = "MaskHighBitsOnly",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 0x01F8,
                             .found = 0,
                             .trace = {}}),
    name_of<Search>);

class Check : public ::testing::TestWithParam<Search> {};

// Runs like the connection test, but the argument names one port instead of a set, and a board
// that is found must have its register left at 00.
TEST_P(Check, ProbesThePairsOfOnePortCode) {
  const Search& s = GetParam();
  COMMANDIN(0, 0, 1);
  pcport::sim::reset(instant_machine(s.board, s.bios));
  const Lines trace = traced([&s] { EXPECT_EQ(LPTCHECKBUSTAP(s.argument), s.found); });
  EXPECT_EQ(masked(trace, s.trace), s.trace);
  if (s.found != 0) {
    EXPECT_EQ(pcport::port_read(s.board), 0x00);
  }
}

// Code 1 tries 0x378 and then 0x3BC with printer 0; codes 2 and 3 have one pair each. Code 3 does
// not fall back on printer 0: when 0x3BC is listed there, printer 2 is asked, answers 08, and the
// check ends after one write. 17 can be a result but is not accepted as an argument, even with the
// board where 17 would be reported. 0x0102 counts as 2 by its low byte.
INSTANTIATE_TEST_SUITE_P(
    Checks, Check,
    ::testing::Values(Search{.name = "FirstPairLeavesTheRegisterLow",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 1,
                             .found = 1,
                             .trace = left_low("0378", "0")},
                      Search{.name = "SecondPairAfterTheFirstFails",
                             .board = 0x3BC,
                             .bios = {0x3BC, 0x278, 0},
                             .argument = 1,
                             .found = 17,
                             .trace = concat({three_writes("0378", "0"), left_low("03BC", "0")})},
                      Search{.name = "SecondPort",
                             .board = 0x278,
                             .bios = kDefaultBios,
                             .argument = 0x0102,
                             .found = 2,
                             .trace = left_low("0278", "1")},
                      Search{.name = "ThirdPort",
                             .board = 0x3BC,
                             .bios = {0x378, 0x278, 0x3BC},
                             .argument = 3,
                             .found = 3,
                             .trace = left_low("03BC", "2")},
                      Search{.name = "ThirdPortNotAtTheFirstPortsPlace",
                             .board = 0x3BC,
                             .bios = {0x3BC, 0x278, 0},
                             .argument = 3,
                             .found = 0,
                             .trace = {"W 03BC FF", "BS 2 08"}},
                      Search{
                          .name = "NoBoard",
                          .board = 0,
                          .bios = kDefaultBios,
                          .argument = 1,
                          .found = 0,
                          .trace = concat({three_writes("0378", "0"), three_writes("03BC", "0")})},
                      Search{.name = "Code0",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 0,
                             .found = 0,
                             .trace = {}},
                      Search{.name = "Code4",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 4,
                             .found = 0,
                             .trace = {}},
                      Search{.name = "Code16",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 16,
                             .found = 0,
                             .trace = {}},
                      Search{.name = "Code17",
                             .board = 0x3BC,
                             .bios = {0x3BC, 0x278, 0},
                             .argument = 17,
                             .found = 0,
                             .trace = {}},
                      Search{.name = "Code18",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 18,
                             .found = 0,
                             .trace = {}},
                      Search{.name = "Code255",
                             .board = 0x378,
                             .bios = kDefaultBios,
                             .argument = 255,
                             .found = 0,
                             .trace = {}}),
    name_of<Search>);

}  // namespace
}  // namespace bustap_test
