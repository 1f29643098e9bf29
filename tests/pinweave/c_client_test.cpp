// The entries as a C client reaches them through the public header.
#include <gtest/gtest.h>

#include "support/machine.h"
#include "support/trace.h"

extern "C" int32_t c_client_stream(uint16_t code, const uint8_t* bytes, int32_t len);

namespace pinweave_test {
namespace {

using support::concat;
using support::instant_machine;
using support::kOne;
using support::kZero;
using support::repeat;

TEST(CClient, SelectsAndStreamsThroughTheHeader) {
  pcport::sim::reset(instant_machine(0));
  const uint8_t bytes[] = {0x80, 0x01};
  pcport::sim::trace_begin();
  EXPECT_EQ(c_client_stream(4, bytes, 2), -1);
  EXPECT_EQ(c_client_stream(0x101, bytes, 2), 2);
  EXPECT_EQ(pcport::sim::trace_take(),
            concat({kOne, repeat(kZero, 7), {"R 0379 7F"}, repeat(kZero, 7), kOne, {"R 0379 7F"}}));
}

}  // namespace
}  // namespace pinweave_test
