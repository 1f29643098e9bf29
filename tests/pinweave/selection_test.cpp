// Port selection and raw register access through the entries, seen in the trace.
#include <gtest/gtest.h>

#include "pinweave.h"
#include "sim_session.h"

namespace pinweave_test {
namespace {

using pcport::sim::trace_begin;
using pcport::sim::trace_take;

// The data and status registers the raw entries reach now.
Lines raw_access() {
  trace_begin();
  DataOut_(0x5A);
  DataOutAndDelay_(0x1C3);
  ReadStatus_();
  return without_read_values(trace_take());
}

struct CodeCase {
  uint16_t code;
  const char* data;  // "W dddd" prefix of a data register write
  const char* status;
};

TEST(Selection, KnownCodesSelectTheirRegistersByTheLowByte) {
  const CodeCase cases[] = {
      {1, "W 0378", "R 0379"},      {0x101, "W 0378", "R 0379"}, {2, "W 0278", "R 0279"},
      {3, "W 03BC", "R 03BD"},      {17, "W 03BC", "R 03BD"},    {0x111, "W 03BC", "R 03BD"},
      {0xFF02, "W 0278", "R 0279"},
  };
  for (const CodeCase& c : cases) {
    start_machine(machine_with_board(0));
    EXPECT_EQ(SetPrinterAddress_(c.code), 1) << c.code;
    EXPECT_EQ(raw_access(),
              (Lines{std::string(c.data) + " 5A", std::string(c.data) + " C3", c.status}))
        << c.code;
  }
}

TEST(Selection, UnknownCodesKeepThePreviousSelection) {
  start_machine(machine_with_board(0));
  ASSERT_EQ(SetPrinterAddress_(2), 1);
  for (uint16_t code : {0, 4, 16, 18, 0x100, 0xFF, 0x1234}) {
    trace_begin();
    EXPECT_EQ(SetPrinterAddress_(code), 0) << code;
    EXPECT_TRUE(trace_take().empty()) << "selecting makes no port access";
    EXPECT_EQ(raw_access(), (Lines{"W 0278 5A", "W 0278 C3", "R 0279"})) << code;
  }
}

TEST(Selection, StatusReadsRawAndWithBit7Complemented) {
  start_machine(machine_with_board(0x378));
  for (uint16_t code : {1, 2}) {
    SetPrinterAddress_(code);
    trace_begin();
    const uint8_t raw = ReadStatus_();
    const uint8_t flipped = I2CReadStatus();
    const Lines trace = trace_take();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(raw, value_of(trace[0]));
    EXPECT_EQ(flipped, value_of(trace[1]) ^ 0x80);
  }
  EXPECT_EQ(ReadStatus_(), 0x7F) << "nothing on LPT2";
  EXPECT_EQ(I2CReadStatus(), 0xFF);
}

}  // namespace
}  // namespace pinweave_test
