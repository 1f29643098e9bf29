/*
 * Drives the command and status entries against simulated ports and compares what they write, read
 * and return, access by access. Most tests reset the simulator, wrap the call in traced and
 * compare the lines with literal sequences, after masked has hidden the read values that those
 * leave open. In the bytes written, bit 1 is the data line and bit 0 the clock. The delay factor
 * outlives the call that set it and is checked through bustap::delay_passes. FakeMachine replaces
 * the platform functions altogether, so its tests choose each status byte and find the accesses in
 * fake::calls.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

#include "bustap.h"
#include "case_names.h"
#include "delay.h"
#include "pcport/pcport.h"
#include "support/machine.h"
#include "support/trace.h"

namespace bustap_test {
namespace {

using support::concat;
using support::count_prefix;
using support::instant_machine;
using support::Lines;
using support::masked;
using support::on_port;
using support::traced;

// Data falls from FF to FD while the clock is high, which is the start; FC then takes the clock
// low, ready for the first bit.
const Lines kStart = on_port("0378", "0379", "FF FD FC");
// The clock rises while data is still low (FD), then data rises under it (FF), which is the stop.
// With the repeated FF it costs four writes.
const Lines kStop = on_port("0378", "0379", "FC FD FF FF");

// Address byte 0x86 (1000 0110), acknowledge clock last.
const Lines kAddress = on_port("0378", "0379",
                               "FE FF FE  FC FD FC  FC FD FC  FC FD FC  FC FD FC  FE FF FE  "
                               "FE FF FE  FC FD FC  FE FF r FE");

// A bit takes three writes: data set with the clock low, clock high, clock low, so a 1 is FE FF FE
// and a 0 is FC FD FC. The ninth clock releases data, reads the status once while the clock is
// high and lowers the clock again. That makes 27 writes a byte and 3 + 3 * 27 + 4 = 88 for the
// command.
TEST(CommandOut, AcknowledgedCommandWritesTheRegisterIn88Writes) {
  pcport::sim::reset(instant_machine());
  const Lines trace = traced([] { EXPECT_EQ(COMMANDOUT(1, 0x86, 0x20, 0x5A, 1), 1); });

  // 0x20 (0010 0000) and 0x5A (0101 1010).
  const Lines expected = concat(
      {kStart, kAddress,
       on_port("0378", "0379",
               "FC FD FC  FC FD FC  FE FF FE  FC FD FC  FC FD FC  FC FD FC  FC FD FC  FC FD FC  "
               "FE FF r FE"),
       on_port("0378", "0379",
               "FC FD FC  FE FF FE  FC FD FC  FE FF FE  FE FF FE  FC FD FC  FE FF FE  FC FD FC  "
               "FE FF r FE"),
       kStop});
  EXPECT_EQ(masked(trace, expected), expected);
  EXPECT_EQ(count_prefix(trace, "W "), 88u);
  EXPECT_EQ(count_prefix(trace, "R "), 3u);
  EXPECT_EQ(pcport::sim::board_register(0x20), 0x5A);
}

// The high bytes would change the outcome if they counted: 0x0101 must select port code 1, 0x0186
// must go out as 0x86, and 0x0102 must act as factor 2, which gives 34 passes.
TEST(CommandOut, UsesTheLowByteOfEveryArgument) {
  pcport::sim::reset(instant_machine());
  EXPECT_EQ(COMMANDOUT(0x0101, 0x0186, 0xFF20, 0x015A, 0x0102), 1);
  EXPECT_EQ(pcport::sim::board_register(0x20), 0x5A);
  EXPECT_EQ(bustap::delay_passes(), 34);  // factor 2
}

struct Board {
  const char* name;
  pcport::Settings settings;
};

// GoogleTest finds this overload by the parameter's type and prints the name in failure messages,
// where it would otherwise dump the struct's bytes.
void PrintTo(const Board& board, std::ostream* out) {
  *out << board.name;
}

class CommandOutUnanswered : public ::testing::TestWithParam<Board> {};

// Without an acknowledge after the address byte the command must send the stop and give up:
// neither the register index nor the value appears in the trace, the result is 0 and the register
// keeps 0x00. The stop still has to come, as it leaves both lines high for the next start.
TEST_P(CommandOutUnanswered, StopsAfterTheFirstByte) {
  pcport::sim::reset(GetParam().settings);
  const Lines trace = traced([] { EXPECT_EQ(COMMANDOUT(1, 0x86, 0x20, 0x5A, 1), 0); });
  const Lines expected = concat({kStart, kAddress, kStop});
  EXPECT_EQ(masked(trace, expected), expected);
  EXPECT_EQ(pcport::sim::board_register(0x20), 0x00);
}

// The address is the seven-bit form. 0x86 on the wire is 0x43 shifted left with a write bit of 0,
// so a board at 0x44 does not take it as its own.
pcport::Settings board_at_address(uint8_t address) {
  pcport::Settings settings = instant_machine();
  settings.sim.i2c_address = address;
  return settings;
}

pcport::Settings board_with_fault(pcport::BusFault fault) {
  pcport::Settings settings = instant_machine();
  settings.sim.bus_fault = fault;
  return settings;
}

INSTANTIATE_TEST_SUITE_P(Boards, CommandOutUnanswered,
                         ::testing::Values(Board{"OtherAddress", board_at_address(0x44)},
                                           Board{"NeverAcknowledges",
                                                 board_with_fault(pcport::BusFault::never_ack)},
                                           Board{"NoBoard", instant_machine(0)}),
                         name_of<Board>);

// The byte goes out from its high bit down, C2 and C3 for a 1, C0 and C1 for a 0, with one read
// while the clock is high. The ninth clock leaves data high, so nothing is acknowledged, and its
// last write, C0, takes both lines low; the FC that begins the stop then moves neither.
TEST(CommandIn, ShiftsBetweenStartAndStopOnly) {
  pcport::sim::reset(instant_machine());
  const Lines trace = traced([] {
    EXPECT_EQ(COMMANDIN(1, 0xA5, 1), 0xA5);  // nobody else drives the line: it reads back
  });
  // 0xA5 (1010 0101), then the ninth clock without a read.
  const Lines expected = concat({kStart,
                                 on_port("0378", "0379",
                                         "C2 C3 r C2  C0 C1 r C0  C2 C3 r C2  C0 C1 r C0  "
                                         "C0 C1 r C0  C2 C3 r C2  C0 C1 r C0  C2 C3 r C2  "
                                         "C2 C3 C0"),
                                 kStop});
  EXPECT_EQ(masked(trace, expected), expected);
}

// The result is what the data line showed at each clock, not what was driven.
struct Sample {
  const char* name;
  pcport::Settings settings;
  uint16_t port_code;
  uint16_t drive;
  uint8_t sampled;
};

void PrintTo(const Sample& sample, std::ostream* out) {
  *out << sample.name;
}

class CommandInSample : public ::testing::TestWithParam<Sample> {};

TEST_P(CommandInSample, ReturnsTheDataLineAtEachClock) {
  pcport::sim::reset(GetParam().settings);
  EXPECT_EQ(COMMANDIN(GetParam().port_code, GetParam().drive, 1), GetParam().sampled);
  EXPECT_EQ(pcport::port_read(0x378), 0xFF);  // left idle by the stop
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandInSample,
    ::testing::Values(Sample{.name = "Driven3C",
                             .settings = instant_machine(),
                             .port_code = 1,
                             .drive = 0x3C,
                             .sampled = 0x3C},
                      Sample{.name = "DrivenFF",
                             .settings = instant_machine(),
                             .port_code = 1,
                             .drive = 0xFF,
                             .sampled = 0xFF},
                      Sample{.name = "HeldLowByTheBoard",
                             .settings = board_with_fault(pcport::BusFault::hold_data_low),
                             .port_code = 1,
                             .drive = 0xFF,
                             .sampled = 0x00},
                      Sample{.name = "FloatingHigh",
                             .settings = instant_machine(0),
                             .port_code = 1,
                             .drive = 0x00,
                             .sampled = 0xFF},
                      Sample{.name = "HighBytesIgnored",
                             .settings = instant_machine(),
                             .port_code = 0x0101,
                             .drive = 0xFF3C,
                             .sampled = 0x3C}),
    name_of<Sample>);

// Every selecting entry reaches the registers of its port code by the low byte alone.
struct Selection {
  const char* name;
  uint16_t port_code;
  const char* data;
  const char* status;
};

void PrintTo(const Selection& selection, std::ostream* out) {
  *out << selection.name;
}

class PortSelection : public ::testing::TestWithParam<Selection> {};

// With no board the line reads high, so driving 0x00 must still return 0xFF. One trace covers both
// entries: the start, eight sampled bits, the ninth clock, the stop, and then the single read of
// LPTREADSTATUS.
TEST_P(PortSelection, CommandInAndStatusReadUseTheCodesRegisters) {
  const Selection& s = GetParam();
  pcport::sim::reset(instant_machine(0));
  const Lines trace = traced([&s] {
    EXPECT_EQ(COMMANDIN(s.port_code, 0x00, 1), 0xFF);
    EXPECT_EQ(LPTREADSTATUS(s.port_code), 0xFF);  // nothing plugged in: 0x7F, bit 7 inverted
  });
  const Lines expected =
      concat({on_port(s.data, s.status,
                      "FF FD FC  C0 C1 r C0  C0 C1 r C0  C0 C1 r C0  C0 C1 r C0  C0 C1 r C0  "
                      "C0 C1 r C0  C0 C1 r C0  C0 C1 r C0  C2 C3 C0  FC FD FF FF  r")});
  EXPECT_EQ(masked(trace, expected), expected);
}

INSTANTIATE_TEST_SUITE_P(Codes, PortSelection,
                         ::testing::Values(Selection{"Code1", 1, "0378", "0379"},
                                           Selection{"Code2", 2, "0278", "0279"},
                                           Selection{"Code3", 3, "03BC", "03BD"},
                                           Selection{"Code17", 17, "03BC", "03BD"},
                                           Selection{"Code0x0101", 0x0101, "0378", "0379"},
                                           Selection{"Code0x0102", 0x0102, "0278", "0279"},
                                           Selection{"Code0x0111", 0x0111, "03BC", "03BD"},
                                           Selection{"Code0xFF03", 0xFF03, "03BC", "03BD"}),
                         name_of<Selection>);

class InvalidCode : public ::testing::TestWithParam<uint16_t> {};

// A refused code still changes state: the factor is stored first, so 8 leaves 232 passes and 255
// leaves 8383, while the empty trace shows that no port was written or read.
TEST_P(InvalidCode, SelectingEntriesReturn0AndTouchNoPort) {
  pcport::sim::reset(instant_machine());
  const Lines trace = traced([this] {
    EXPECT_EQ(COMMANDOUT(GetParam(), 0x86, 0x20, 0x5A, 8), 0);
    EXPECT_EQ(bustap::delay_passes(), 232);  // stored before the code was looked at
    EXPECT_EQ(COMMANDIN(GetParam(), 0xFF, 255), 0);
    EXPECT_EQ(bustap::delay_passes(), 8383);
    EXPECT_EQ(LPTREADSTATUS(GetParam()), 0);
  });
  EXPECT_EQ(trace, Lines{});
}

// Codes with a high byte are named in hex, so the low byte that selects shows.
std::string code_name(const ::testing::TestParamInfo<uint16_t>& info) {
  char name[16];
  std::snprintf(name, sizeof name, info.param > 0xFF ? "Code0x%04X" : "Code%u", info.param);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Codes, InvalidCode, ::testing::Values(0, 4, 16, 18, 255, 0x0100, 0x0110),
                         code_name);

// The pass count of each probe write follows the factor of the last command, by its low byte.
struct Factor {
  const char* name;
  uint16_t factor;
  // The expected counts fit 33 * factor - 32 in 16 bits: 1 gives 1, 2 gives 34, 255 gives 8383,
  // and 0 wraps from -32 to 65504.
  uint16_t passes;
};

void PrintTo(const Factor& factor, std::ostream* out) {
  *out << factor.name;
}

class DelayFactor : public ::testing::TestWithParam<Factor> {};

// Code 0 selects no port, so the first call does nothing but store the factor. COMMANDIN then
// stores the same factor on a real port, and the count must still hold after a status read and a
// search that finds the board as code 1.
TEST_P(DelayFactor, SetsThePassesOfTheProbeWrites) {
  pcport::sim::reset(instant_machine());
  COMMANDOUT(0, 0, 0, 0, GetParam().factor);
  EXPECT_EQ(bustap::delay_passes(), GetParam().passes);
  COMMANDIN(1, 0, GetParam().factor);
  LPTREADSTATUS(1);
  EXPECT_EQ(LPTCONNECTION(7), 1);
  EXPECT_EQ(bustap::delay_passes(), GetParam().passes);  // neither the read nor a probe sets it
}

INSTANTIATE_TEST_SUITE_P(Factors, DelayFactor,
                         ::testing::Values(Factor{"Factor0", 0, 65504}, Factor{"Factor1", 1, 1},
                                           Factor{"Factor2", 2, 34}, Factor{"Factor8", 8, 232},
                                           Factor{"Factor255", 255, 8383},
                                           Factor{"Factor0x0102", 0x0102, 34}),
                         name_of<Factor>);

// A machine whose status register and BIOS answers the test chooses, for values the
// simulated ports never show. Its calls are recorded in the platform's trace format.
namespace fake {
std::deque<uint8_t> statuses;  // answers of the next status reads; 0xFF once used up
// SetUp does not clear this, so a test that depends on it sets it first.
uint8_t init_result = 0;
Lines calls;

std::string hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

void write(uint16_t address, uint8_t value) {
  calls.push_back("W " + hex(address, 4) + " " + hex(value, 2));
}
uint8_t read(uint16_t address) {
  uint8_t status = 0xFF;
  if (!statuses.empty()) {
    status = statuses.front();
    statuses.pop_front();
  }
  calls.push_back("R " + hex(address, 4) + " " + hex(status, 2));
  return status;
}
// Answers without recording, as bios_table does, so neither call shows in the list.
uint8_t bios_status(unsigned) {
  return 0;
}
uint8_t bios_init(unsigned printer) {
  calls.push_back("BI " + std::to_string(printer) + " " + hex(init_result, 2));
  return init_result;
}
uint16_t bios_table(unsigned printer) {
  return printer == 1 ? 0x278 : 0;
}

const pcport::Machine machine = {
    .write = write,
    .read = read,
    .bios_status = bios_status,
    .bios_init = bios_init,
    .bios_table = bios_table,
};
}  // namespace fake

class FakeMachine : public ::testing::Test {
 protected:
  // The fake goes in after the reset, so the test's calls reach fake::machine. TearDown resets the
  // simulator again for the tests that follow.
  void SetUp() override {
    pcport::sim::reset(instant_machine(0));
    fake::calls.clear();
    fake::statuses.clear();
    pcport::active = &fake::machine;
  }
  void TearDown() override { pcport::sim::reset(instant_machine(0)); }
};

// Bit 7 is flipped and the others pass through: 0x5A (0101 1010) comes back as 0xDA (1101 1010).
TEST_F(FakeMachine, StatusReadInvertsBit7Only) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {0xFF, 0x7F}, {0x80, 0x00}, {0x00, 0x80}, {0x7F, 0xFF}, {0x5A, 0xDA}};
  for (const auto& [status, result] : cases) {
    fake::statuses = {status};
    EXPECT_EQ(LPTREADSTATUS(2), result) << "status " << int{status};
  }
  EXPECT_EQ(fake::calls, (Lines{"R 0279 FF", "R 0279 80", "R 0279 00", "R 0279 7F", "R 0279 5A"}));
}

// Status bit 3 alone, read at each byte's ninth clock, tells an acknowledge; the first byte
// refused gets the stop at once and the bytes after it are not sent.
TEST_F(FakeMachine, CommandOutStopsAtTheFirstByteNotAcknowledged) {
  struct Case {
    std::deque<uint8_t> ninth_clocks;
    int16_t result;
    size_t writes;
  };
  // 0xF7 has every bit set but bit 3 and 0x08 has bit 3 alone, so no other bit can be deciding. A
  // refused first byte costs 34 writes and a refused second 61; a refused third costs the full 88
  // and differs from success only in the result.
  const Case cases[] = {
      {{0x08}, 0, 3 + 27 + 4},
      {{0xF7, 0x08}, 0, 3 + 27 + 27 + 4},
      {{0x00, 0x00, 0xFF}, 0, 88},
      {{0xF7, 0x00, 0x77}, 1, 88},
  };
  const Lines stop = on_port("0278", "0279", "FC FD FF FF");
  for (const Case& c : cases) {
    fake::calls.clear();
    // This has to be a copy: reading empties the fake's queue, and the case's own count is
    // compared below.
    fake::statuses = c.ninth_clocks;
    EXPECT_EQ(COMMANDOUT(2, 0x86, 0x20, 0x5A, 1), c.result);
    const size_t reads = count_prefix(fake::calls, "R 0279");
    EXPECT_EQ(reads, c.ninth_clocks.size());
    EXPECT_EQ(count_prefix(fake::calls, "W 0278 "), c.writes);
    EXPECT_EQ(fake::calls.size(), c.writes + reads);
    EXPECT_EQ(Lines(fake::calls.end() - 4, fake::calls.end()), stop);
  }
}

// Being listed is enough: printer 1 has the table's only port, so bit 1 is set and the result is
// 0x02, although its initialise reports a time-out. The table lookups leave no line, so the
// initialise is the only one.
TEST_F(FakeMachine, ListedPortIsPresentWhateverTheBiosInitialiseReports) {
  fake::init_result = 0x01;  // time-out
  EXPECT_EQ(LPT_ADDRESS(), 0x02);
  EXPECT_EQ(fake::calls, Lines{"BI 1 01"});
}

}  // namespace
}  // namespace bustap_test
