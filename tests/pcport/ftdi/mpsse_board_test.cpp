#include "mpsse_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pcport_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOut = kAdbusClock | kAdbusDataOut;  // the two pins that drive the board

pcport::Settings board_at(pcport::Pace pace) {
  pcport::Settings settings;
  settings.sim.pace = pace;
  return settings;
}

// Stream commands for `bytes`: per byte a wait for the request, then the byte clocked out
// most significant bit first, data changing on the falling edge with the clock idle low.
Bytes stream_commands(const Bytes& bytes) {
  Bytes commands;
  for (uint8_t byte : bytes) commands.insert(commands.end(), {0x88, 0x11, 0x00, 0x00, byte});
  return commands;
}

Bytes song(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

class MpsseBoardTest : public ::testing::Test {
 protected:
  explicit MpsseBoardTest(pcport::Pace pace = pcport::Pace::virtual_clock,
                          MpsseChip chip = MpsseChip::ft232h)
      : adapter_(board_at(pace), chip) {}

  // MPSSE on, 1 MHz, both lines driven high: the bus is idle.
  void set_up() {
    adapter_.set_bitmode(0x00, kBitmodeMpsse);
    adapter_.write({0x8A, 0x97, 0x8D, 0x85, 0x86, 0x1D, 0x00, 0x80, 0x03, kOut});
  }

  // The lines at the level of a port's data register: bit 0 the clock, bit 1 the data line
  // (released for 1, so the board can pull it low).
  void lines(uint8_t lines) {
    const uint8_t dir = lines & 0x02 ? kAdbusClock : kOut;
    adapter_.write({0x80, static_cast<uint8_t>(lines & 0x03), dir});
  }
  uint8_t pins() {
    adapter_.write({0x81, 0x87});
    const Bytes got = adapter_.read_all();
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? 0 : got[0];
  }
  void start() {
    lines(0x03);
    lines(0x01);
    lines(0x00);
  }
  void stop() {
    lines(0x00);
    lines(0x01);
    lines(0x03);
  }
  // A byte out bit by bit; true when the ninth clock found the data line low.
  bool send(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint8_t data = byte >> bit & 1 ? 0x02 : 0x00;
      lines(data);
      lines(data | 0x01);
      lines(data);
    }
    lines(0x02);
    lines(0x03);
    const bool acked = !(pins() & kAdbusDataIn);
    lines(0x00);
    return acked;
  }
  uint8_t receive() {
    lines(0x02);
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      lines(0x03);
      byte = static_cast<uint8_t>(byte << 1 | ((pins() & kAdbusDataIn) ? 1 : 0));
      lines(0x02);
    }
    return byte;
  }
  bool write_register(uint8_t index, uint8_t value) {
    start();
    const bool acked = send(0x86) && send(index) && send(value);
    stop();
    return acked;
  }

  MpsseBoard adapter_;
};

TEST_F(MpsseBoardTest, StreamedBytesArriveInOrderAtTheClockRateSet) {
  set_up();
  EXPECT_EQ(adapter_.clock_hz(), 1'000'000u);
  const Bytes bytes = song(300);
  const uint64_t before = adapter_.now_ns();
  adapter_.write(stream_commands(bytes));
  EXPECT_EQ(adapter_.received(), bytes);
  EXPECT_EQ(adapter_.pending(), 0u);
  EXPECT_EQ(adapter_.answers_ready(), 0u);
  // 300 bytes of 8 bits at 1 MHz, the buffer never full: no wait took any time.
  EXPECT_EQ(adapter_.now_ns() - before, 300u * 8 * 1000);
  EXPECT_EQ(adapter_.counts().bytes_out, 300u);
  EXPECT_EQ(adapter_.counts().waits, 300u);
  EXPECT_EQ(adapter_.counts().waited_ns, 0u);
  EXPECT_EQ(adapter_.summary().partial_bytes, 0u);
}

TEST_F(MpsseBoardTest, CommandsSplitAcrossTransfersRunWhenWhole) {
  set_up();
  const Bytes commands = stream_commands({0x12, 0x34, 0x56});
  for (uint8_t byte : commands) adapter_.write(&byte, 1);
  EXPECT_EQ(adapter_.received(), (Bytes{0x12, 0x34, 0x56}));
  adapter_.write({0x11, 0x01});
  EXPECT_EQ(adapter_.pending(), 2u);
  adapter_.write({0x00, 0xAB});
  EXPECT_EQ(adapter_.pending(), 4u);  // two bytes announced, one given: nothing runs yet
  adapter_.write({0xCD});
  EXPECT_EQ(adapter_.received(), (Bytes{0x12, 0x34, 0x56, 0xAB, 0xCD}));
}

TEST_F(MpsseBoardTest, WaitsOnAFullBufferLetTheBoardPlay) {
  set_up();
  // At 128 kbit/s the board plays a byte in 62.5 us, the adapter clocks one in 8 us: past the
  // 512-byte buffer every byte waits for room, and none is lost.
  adapter_.write(stream_commands(song(1000)));
  EXPECT_EQ(adapter_.summary().bytes_received, 1000u);
  EXPECT_EQ(adapter_.summary().overruns, 0u);
  EXPECT_GT(adapter_.counts().waited_ns, 0u);
  EXPECT_GE(adapter_.now_ns(), (1000u - 512u) * 62'500u);
  EXPECT_LE(adapter_.now_ns(), 1000u * 62'500u);
}

TEST_F(MpsseBoardTest, TheHostsTimeLetsTheBoardPlay) {
  set_up();
  int sent = 0;
  while ((pins() & kAdbusRequest) && sent < 2000) {
    adapter_.write(stream_commands({0x55}));
    ++sent;
  }
  ASSERT_LT(sent, 2000) << "the request never fell";
  adapter_.advance_us(9000);  // 128 bytes down to the low-water mark play in 8 ms
  EXPECT_TRUE(pins() & kAdbusRequest);
}

TEST_F(MpsseBoardTest, BusTransactionsOnTheLinesReachTheChipAndReadBack) {
  set_up();
  EXPECT_TRUE(write_register(0x20, 0x5A));
  EXPECT_EQ(adapter_.board_register(0x20), 0x5A);
  start();
  ASSERT_TRUE(send(0x86));
  ASSERT_TRUE(send(0x01));
  start();
  ASSERT_TRUE(send(0x87));
  EXPECT_EQ(receive(), 0xAC);  // IDENT
  stop();
  start();
  EXPECT_FALSE(send(0x90));  // nobody at 0x48
  stop();
  EXPECT_EQ(adapter_.summary().bus_acked, 3u);
  EXPECT_EQ(adapter_.summary().bus_not_acked, 1u);
}

TEST_F(MpsseBoardTest, PinsReadTheLinesAndFloatHighWhereNothingDrivesThem) {
  set_up();
  EXPECT_EQ(pins(), 0xFF);  // clock and data high, request up, the rest pulled up
  lines(0x00);
  EXPECT_EQ(pins(), 0xF8);
  adapter_.write({0x80, 0x00, 0xFF});  // every pin an output driving 0 but the data line read
  EXPECT_EQ(pins(), 0x00);
}

TEST_F(MpsseBoardTest, AWaitThatOnlyTheHostCouldEndHoldsEverythingUntilMpsseIsLeft) {
  set_up();
  start();
  ASSERT_TRUE(send(0x86));
  ASSERT_TRUE(send(0x72));  // RUN
  ASSERT_TRUE(send(0x00));
  stop();
  adapter_.write(stream_commands(song(600)));
  adapter_.write({0x81});
  EXPECT_TRUE(adapter_.stuck());
  EXPECT_EQ(adapter_.summary().bytes_received, 512u);
  EXPECT_EQ(adapter_.answers_ready(), 0u);
  adapter_.advance_us(1'000'000);
  EXPECT_TRUE(adapter_.stuck());
  EXPECT_GT(adapter_.pending(), 0u);
  adapter_.purge();
  EXPECT_TRUE(adapter_.stuck());
  EXPECT_EQ(adapter_.pending(), 0u);
  adapter_.set_bitmode(0x00, kBitmodeReset);
  EXPECT_FALSE(adapter_.stuck());
  adapter_.write({0x81});  // outside MPSSE the bytes are dropped
  EXPECT_EQ(adapter_.pending(), 0u);
  set_up();
  EXPECT_EQ(pins(), 0xDF);  // the request stays down: the chip does not run
}

TEST_F(MpsseBoardTest, BitCommandsClockOneToEightBits) {
  set_up();
  lines(0x00);
  adapter_.write({0x13, 0x03, 0xA0, 0x13, 0x03, 0x50});  // 1010 then 0101
  EXPECT_EQ(adapter_.received(), Bytes{0xA5});
  EXPECT_EQ(adapter_.counts().bits_out, 8u);
}

TEST_F(MpsseBoardTest, ReadCommandsSampleTheDataLine) {
  set_up();
  lines(0x02);  // data released: reads 1
  adapter_.write({0x20, 0x01, 0x00, 0x22, 0x02, 0x87});
  EXPECT_EQ(adapter_.read_all(), (Bytes{0xFF, 0xFF, 0x07}));
}

struct BadCase {
  const char* name;
  MpsseChip chip;
  Bytes commands;
  Bytes answers;
};

class MpsseBadCommand : public ::testing::TestWithParam<BadCase> {};

TEST_P(MpsseBadCommand, IsAnsweredWithFaAndTheCommand) {
  MpsseBoard adapter(board_at(pcport::Pace::instant), GetParam().chip);
  adapter.set_bitmode(0x00, kBitmodeMpsse);
  adapter.write(GetParam().commands);
  EXPECT_EQ(adapter.read_all(), GetParam().answers);
  EXPECT_EQ(adapter.counts().bad_commands, GetParam().answers.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, MpsseBadCommand,
    ::testing::Values(BadCase{"Sync", MpsseChip::ft232h, {0xAA}, {0xFA, 0xAA}},
                      BadCase{"SyncTwiceBetweenCommands",
                              MpsseChip::ft232h,
                              {0xAB, 0x85, 0xAA},
                              {0xFA, 0xAB, 0xFA, 0xAA}},
                      BadCase{"OpenDrainOnFt232h", MpsseChip::ft232h, {0x9E, 0x02, 0x00}, {}},
                      BadCase{"OpenDrainOnFt2232h",
                              MpsseChip::ft2232h,
                              {0x9E, 0x02, 0x00},
                              {0xFA, 0x9E, 0xFA, 0x02, 0xFA, 0x00}},
                      BadCase{"TmsShift",
                              MpsseChip::ft232h,
                              {0x4B, 0x00, 0x01},
                              {0xFA, 0x4B, 0xFA, 0x00, 0xFA, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pcport_test
