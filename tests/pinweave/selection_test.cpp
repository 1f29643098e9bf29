// Port selection and raw register access through the entries, seen in the trace.
#include <gtest/gtest.h>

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
using support::value_of;

// The data and status registers the raw entries reach now, as `expected` leaves them open.
Lines raw_access(const Lines& expected) {
  trace_begin();
  DataOut_(0x5A);
  DataOutAndDelay_(0x1C3);
  ReadStatus_();
  return masked(trace_take(), expected);
}

struct CodeCase {
  uint16_t code;
  const char* data;    // "W dddd" prefix of a data register write
  const char* status;  // "R dddd ??", the status register read
};

TEST(Selection, KnownCodesSelectTheirRegistersByTheLowByte) {
  const CodeCase cases[] = {
      {1, "W 0378", "R 0379 ??"},      {0x101, "W 0378", "R 0379 ??"},
      {2, "W 0278", "R 0279 ??"},      {3, "W 03BC", "R 03BD ??"},
      {17, "W 03BC", "R 03BD ??"},     {0x111, "W 03BC", "R 03BD ??"},
      {0xFF02, "W 0278", "R 0279 ??"},
  };
  for (const CodeCase& c : cases) {
    pcport::sim::reset(instant_machine(0));
    EXPECT_EQ(SetPrinterAddress_(c.code), 1) << c.code;
    const Lines expected = {std::string(c.data) + " 5A", std::string(c.data) + " C3", c.status};
    EXPECT_EQ(raw_access(expected), expected) << c.code;
  }
}

TEST(Selection, UnknownCodesKeepThePreviousSelection) {
  pcport::sim::reset(instant_machine(0));
  ASSERT_EQ(SetPrinterAddress_(2), 1);
  for (uint16_t code : {0, 4, 16, 18, 0x100, 0xFF, 0x1234}) {
    trace_begin();
    EXPECT_EQ(SetPrinterAddress_(code), 0) << code;
    EXPECT_TRUE(trace_take().empty()) << "selecting makes no port access";
    const Lines expected = {"W 0278 5A", "W 0278 C3", "R 0279 ??"};
    EXPECT_EQ(raw_access(expected), expected) << code;
  }
}

TEST(Selection, StatusReadsRawAndWithBit7Complemented) {
  pcport::sim::reset(instant_machine(0x378));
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
