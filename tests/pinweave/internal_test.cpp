// Module state that no entry reports: the pause loop and its length, and the BIOS status.
#include <gtest/gtest.h>

#include "i2csubs.h"
#include "pinweave.h"
#include "support/machine.h"

namespace pinweave_test {
namespace {

using support::instant_machine;
using support::Lines;

TEST(Pause, CountsDownCountIterationsAndZeroMeansTheLongest) {
  for (const auto& [count, iterations] :
       {std::pair<uint16_t, uint32_t>{1, 1}, {2, 2}, {34, 34}, {65535, 65535}, {0, 65536}}) {
    uint32_t ticks = 0;
    pinweave::pause_with(count, [&](uint16_t&) { ++ticks; });
    EXPECT_EQ(ticks, iterations) << "Count " << count;
  }
}

TEST(Pause, SetDelayGivesThirtyThreeTimesClockLessThirtyTwo) {
  const std::pair<int16_t, uint16_t> table[] = {
      {1, 1},    {2, 34},    {3, 67},     {10, 298},  {100, 3268},    {1986, 65506},
      {1987, 3}, {0, 65504}, {-1, 65471}, {31776, 0}, {32767, 32703}, {-32768, 32736},
  };
  for (const auto& [clock, count] : table) {
    SetDelay_(clock);
    EXPECT_EQ(pinweave::Count, count) << "Clock " << clock;
  }
  SetDelay_(1);
}

TEST(Selection, StatusRegisterFollowsTheDataRegister) {
  for (const auto& [code, data] :
       {std::pair<uint8_t, uint16_t>{1, 0x378}, {2, 0x278}, {3, 0x3BC}, {17, 0x3BC}}) {
    ASSERT_EQ(pinweave::SetPrinterAddress(code), 1);
    EXPECT_EQ(pinweave::PrinterAdd, data);
    EXPECT_EQ(pinweave::StatusAdd, data + 1);
  }
}

TEST(PrinterStatus, ReturnsTheBiosByteUnchanged) {
  pcport::sim::reset(instant_machine(0, {0x378, 0x278, 0}));
  pcport::sim::trace_begin();
  // LPT1 and LPT2 float at 0x7F, so the BIOS reports bits 4 and 5 that nothing here tests.
  EXPECT_EQ(pinweave::PrinterStatus(0), 0x30);
  EXPECT_EQ(pinweave::PrinterStatus(1), 0x30);
  EXPECT_EQ(pinweave::PrinterStatus(2), 0x08);
  EXPECT_EQ(pcport::sim::trace_take(), (Lines{"BS 0 30", "BS 1 30", "BS 2 08"}));
}

}  // namespace
}  // namespace pinweave_test
