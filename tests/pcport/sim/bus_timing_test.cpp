// The board's bus receiver and the chip's fast-mode timing: each minimum on its own, and the
// port machines' bus routines at virtual pace, which meet them all.
#include "sim/bus_timing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bustap.h"
#include "i2csubs.h"
#include "pcport/pcport.h"
#include "pcport/sim.h"
#include "sim/board.h"
#include "sim/machine.h"
#include "support/machine.h"

namespace {

using pcport::sim::BusTiming;

// `rise` and `fall` are edges of the clock line, `data` is a change of the data line in either
// direction, and `start` and `stop` come already recognised, so the cases never test how they are
// told from plain data changes.
enum class Event { rise, fall, data, start, stop };

// Times are absolute on one scale, so a tested duration is the difference between two steps, not a
// field of either.
struct Step {
  Event event;
  uint64_t at_ns;
};

struct TimingCase {
  const char* name;
  std::vector<Step> steps;
  const char* refused;  // the start of what the last step is refused for; null: accepted
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `TimingCase`; without it a failure would print the struct's bytes.
void PrintTo(const TimingCase& c, std::ostream* out) {
  *out << c.name;
}

// A start at 10 us on an idle bus, then the clock falls: what every case starts from.
std::vector<Step> after_start(std::vector<Step> more) {
  // The start is held 600 ns, just the minimum, so this opening is accepted. The clock is low from
  // 10'600, so a rise at 11'900 ends a low of 1300 ns.
  std::vector<Step> steps = {{Event::start, 10'000}, {Event::fall, 10'600}};
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

class Timing : public testing::TestWithParam<TimingCase> {};

// Each step overwrites `refused`, so a case is judged by its last step alone and has to end on the
// one that reports the refusal. In ClockLowTooShort the low ends at 11'899, 1299 ns after the
// fall, but the case runs on to the fall at 12'500 to see it refused.
TEST_P(Timing, RefusesWhatIsShorterThanFastModeAllows) {
  BusTiming timing;
  BusTiming::Refusal refused;
  bool in_bus = false;
  for (const Step& step : GetParam().steps) {
    switch (step.event) {
      case Event::rise:
        refused = timing.clock_rose(step.at_ns, in_bus);
        break;
      case Event::fall:
        refused = timing.clock_fell(step.at_ns, in_bus);
        break;
      case Event::data:
        // A data change gives no verdict of its own; clearing `refused` keeps an earlier step's
        // answer from standing in for it.
        timing.data_changed(step.at_ns);
        refused.reset();
        break;
      case Event::start:
        refused = timing.start(step.at_ns);
        in_bus = true;
        break;
      case Event::stop:
        refused = timing.stop(step.at_ns);
        in_bus = false;
        break;
    }
  }
  if (GetParam().refused == nullptr) {
    EXPECT_EQ(refused, std::nullopt);
  } else {
    ASSERT_TRUE(refused.has_value());
    // With position 0, `rfind` can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(refused->rfind(GetParam().refused, 0), 0u) << *refused;
  }
}

// Limits are pinned from both sides, 1 ns apart: 600 and 599 for a held start, 1300 and 1299 for a
// low clock, 100 and 99 for data set-up. The cases ending in a repeated start show a short low
// (11'000 - 10'600 = 400 ns) or a late data change being forgiven once the pulse proves to be the
// start's.
INSTANTIATE_TEST_SUITE_P(
    Limits, Timing,
    testing::Values(
        TimingCase{"StartHeldLongEnough", {{Event::start, 10'000}, {Event::fall, 10'600}}, nullptr},
        TimingCase{"StartHeldTooShort",
                   {{Event::start, 10'000}, {Event::fall, 10'599}},
                   "a start was held for 599 ns"},
        TimingCase{
            "ClockLowLongEnough",
            after_start({{Event::data, 11'000}, {Event::rise, 11'900}, {Event::fall, 12'500}}),
            nullptr},
        TimingCase{
            "ClockLowTooShort",
            after_start({{Event::data, 11'000}, {Event::rise, 11'899}, {Event::fall, 12'500}}),
            "the clock line was low for 1299 ns"},
        TimingCase{"ClockLowTooShortThenARepeatedStart",
                   after_start({{Event::data, 11'000},
                                {Event::rise, 11'000},
                                {Event::start, 12'000},
                                {Event::fall, 12'600}}),
                   nullptr},
        TimingCase{"ClockHighLongEnough",
                   after_start({{Event::rise, 12'000}, {Event::fall, 12'600}}), nullptr},
        TimingCase{"ClockHighTooShort", after_start({{Event::rise, 12'000}, {Event::fall, 12'599}}),
                   "the clock line was high for 599 ns"},
        // A bit set too late is refused when its clock pulse ends, unless a start or stop
        // shows the pulse to be theirs.
        TimingCase{
            "DataSetUpTooShort",
            after_start({{Event::data, 11'901}, {Event::rise, 12'000}, {Event::fall, 13'000}}),
            "the data line settled before the clock rose for 99 ns"},
        TimingCase{
            "DataSetUpLongEnough",
            after_start({{Event::data, 11'900}, {Event::rise, 12'000}, {Event::fall, 13'000}}),
            nullptr},
        TimingCase{"DataWithTheClockThenARepeatedStart",
                   after_start({{Event::data, 12'000},
                                {Event::rise, 12'000},
                                {Event::start, 13'000},
                                {Event::fall, 13'600}}),
                   nullptr},
        TimingCase{"RepeatedStartTooSoonAfterTheRise",
                   after_start({{Event::rise, 12'000}, {Event::start, 12'599}}),
                   "the clock line was high before a start for 599 ns"},
        TimingCase{"StopTooSoonAfterTheRise",
                   after_start({{Event::rise, 12'000}, {Event::stop, 12'599}}),
                   "the clock line was high before a stop for 599 ns"},
        TimingCase{"StopLongEnoughAfterTheRise",
                   after_start({{Event::rise, 12'000}, {Event::stop, 12'600}}), nullptr},
        TimingCase{
            "BusFreeLongEnough",
            after_start({{Event::rise, 12'000}, {Event::stop, 13'000}, {Event::start, 14'300}}),
            nullptr},
        TimingCase{
            "BusFreeTooShort",
            after_start({{Event::rise, 12'000}, {Event::stop, 13'000}, {Event::start, 14'299}}),
            "the bus was free after a stop for 1299 ns"}),
    [](const auto& info) { return std::string(info.param.name); });

// The port machines at 1 us an access: the bus routines of both libraries, every kind of
// transaction they make, in both polarities, meet every minimum.
class PortAtVirtualPace : public testing::Test {
 protected:
  // Every call resets the simulator, so refusals are counted afresh from here.
  void start(bool inverted) {
    pcport::Settings settings;
    settings.sim.pace = pcport::Pace::virtual_clock;
    settings.sim.inverted = inverted;
    pcport::sim::reset(settings);
    pinweave::SetPrinterAddress(1);
  }
  void TearDown() override { pcport::sim::reset(support::instant_machine(0)); }
  // Valid only after `start()`, since the pointer is not checked. It is fetched on each call so
  // that no reference is kept across a reset.
  const pcport::sim::Board& board() const { return *pcport::sim::machine_board(); }
};

TEST_F(PortAtVirtualPace, PinweavesAndBustapsRoutinesMeetTheBusTiming) {
  start(false);
  EXPECT_EQ(COMMANDOUT(1, 0x86, 0x20, 0x5A, 1), 1);
  EXPECT_EQ(pcport::sim::board_register(0x20), 0x5A);
  // The result is dropped because this read is here for its bus timing.
  COMMANDIN(1, 0xFF, 1);
  pinweave::I2CStart();
  EXPECT_EQ(pinweave::I2CSendByte(0x86), 1);
  EXPECT_EQ(pinweave::I2CSendByte(0x01), 1);
  // No stop came before this, so it is a repeated start: 0x86 and 0x01 chose the register, and
  // 0x87 is the same address with the read bit set. The first byte read is register 0x01, the next
  // 0x02, as the index moves on by itself.
  pinweave::I2CStart();
  EXPECT_EQ(pinweave::I2CSendByte(0x87), 1);
  EXPECT_EQ(pinweave::I2CReceiveByteWAck(1) & 0xFF, 0xAC);
  EXPECT_EQ(pinweave::I2CReceiveByteNoAck(), pcport::sim::board_register(0x02));
  pinweave::I2CStop();
  pinweave::I2CStart();
  EXPECT_EQ(pinweave::I2CSendByte(0x87), 1);
  pinweave::I2CReceiveByte();
  pinweave::I2CStop();
  EXPECT_EQ(board().bus_refused(), 0u) << board().first_bus_refusal();
  start(true);
  pinweave::I2CStartInv();
  EXPECT_EQ(pinweave::I2CSendByteInv(0x86), 1);
  EXPECT_EQ(pinweave::I2CSendByteInv(0x21), 1);
  EXPECT_EQ(pinweave::I2CSendByteInv(0xA5), 1);
  pinweave::I2CStopInv();
  // A refusal count of zero would also result if nothing reached the chip, so the stored value is
  // checked too.
  EXPECT_EQ(pcport::sim::board_register(0x21), 0xA5);
  EXPECT_EQ(board().bus_refused(), 0u) << board().first_bus_refusal();
}

// What the port can break at 1 us an access: a clock low for one access, a start one access
// after a stop. The chip drops the transaction, and says why.
TEST_F(PortAtVirtualPace, ALevelHeldOneAccessWhereMoreIsNeededIsRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> writes;
    const char* refused;
  };
  // Bit 0 is the clock and bit 1 the data line. In the first case 0xFC pulls the clock low and the
  // next write, 1000 ns later, raises it, short of 1300; the last 0xFC ends the pulse, which
  // brings the refusal. In the second, 0xFC is written twice so that the low lasts 2000 ns and
  // passes, leaving the gap between stop (0xFF) and start (0xFD) as the one fault.
  const Case cases[] = {
      {"clock low one access",
       {0xFF, 0xFD, 0xFC, 0xFD, 0xFC},
       "the clock line was low for 1000 ns"},
      {"a start one access after a stop",
       {0xFF, 0xFD, 0xFC, 0xFC, 0xFD, 0xFF, 0xFD},
       "the bus was free after a stop for 1000 ns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(false);
    for (uint8_t value : c.writes) pcport::port_write(0x378, value);
    // Exactly one, so the writes leading up to the short level must themselves be accepted.
    EXPECT_EQ(board().bus_refused(), 1u);
    EXPECT_EQ(board().first_bus_refusal().rfind(c.refused, 0), 0u) << board().first_bus_refusal();
  }
}

}  // namespace
