#include <gtest/gtest.h>

#include <vector>

#include "pcport/pcport.h"
#include "pcport/sim.h"

namespace pcport {
namespace {

constexpr uint8_t kWrite = 0x86;  // the board's address 0x43 with the write bit
constexpr uint8_t kRead = 0x87;

// A bus master on 0x378 in the line table of the PC's bus routines; behind an inverting
// interface every value is written XOR 0x03 and the read-back bit has the opposite sense.
class BoardBus : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void start(Settings settings) {
    settings.sim.pace = Pace::virtual_clock;
    inverted_ = settings.sim.inverted;
    sim::reset(settings);
  }

  void write(uint8_t value) { port_write(0x378, value ^ (inverted_ ? 0x03 : 0x00)); }
  bool data_high() const { return ((port_read(0x379) & 0x08) != 0) != inverted_; }

  // assert: both lines high; leaves the clock low, data low
  void bus_start() {
    write(0xFF);
    write(0xFD);
    write(0xFC);
  }
  // leaves both lines high
  void bus_stop() {
    write(0xFC);
    write(0xFD);
    write(0xFF);
  }
  // True when the receiver held the data line low on the ninth clock.
  bool send(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint8_t level = byte >> bit & 1 ? 0xFE : 0xFC;
      write(level);
      write(level | 0x01);
      write(level);
    }
    write(0xFE);
    write(0xFF);
    const bool ack = !data_high();
    write(0xFC);
    return ack;
  }
  // Reads a byte and answers it; counts any change of the data line while the clock is high.
  uint8_t receive(bool ack) {
    uint8_t byte = 0;
    write(0xFE);
    for (int i = 0; i < 8; ++i) {
      const bool before = data_high();
      write(0xFF);
      const bool bit = data_high();
      changed_while_clock_high_ += bit != before;
      byte = static_cast<uint8_t>(byte << 1 | bit);
      write(0xFE);
    }
    const uint8_t level = ack ? 0xFC : 0xFE;
    write(level);
    write(level | 0x01);
    data_high();
    write(0xFC);
    return byte;
  }

  bool write_registers(uint8_t index, const std::vector<uint8_t>& values) {
    bus_start();
    bool acked = send(kWrite) && send(index);
    for (uint8_t value : values) acked = send(value) && acked;
    bus_stop();
    return acked;
  }
  // Names the register, then reads from it after a repeated start.
  std::vector<uint8_t> read_registers(uint8_t index, int count) {
    bus_start();
    EXPECT_TRUE(send(kWrite));
    EXPECT_TRUE(send(index));
    bus_start();
    EXPECT_TRUE(send(kRead));
    std::vector<uint8_t> values;
    for (int i = 0; i < count; ++i) values.push_back(receive(i + 1 < count));
    bus_stop();
    return values;
  }

  bool inverted_ = false;
  int changed_while_clock_high_ = 0;
};

TEST_F(BoardBus, AcknowledgeHoldsDataLowFromTheEighthFallingEdgeToTheNinth) {
  bus_start();
  ASSERT_TRUE(send(kWrite));
  for (int bit = 7; bit >= 1; --bit) {
    const uint8_t level = 0x05 >> bit & 1 ? 0xFE : 0xFC;
    write(level);
    write(level | 0x01);
    write(level);
  }
  sim::trace_begin();
  for (uint8_t value : {0xFE, 0xFF, 0xFE, 0xFE, 0xFF, 0xFE}) {
    write(value);
    port_read(0x379);
  }
  // The PC drives the data line high throughout: every low reading is the board's.
  EXPECT_EQ(sim::trace_take(),
            (TraceLines{"W 0378 FE", "R 0379 DF",     // bit 8 (a 1), clock low
                        "W 0378 FF", "R 0379 DF",     // bit 8 taken
                        "W 0378 FE", "R 0379 D7",     // clock falls: the board pulls low
                        "W 0378 FE", "R 0379 D7",     //
                        "W 0378 FF", "R 0379 D7",     // ninth clock high
                        "W 0378 FE", "R 0379 DF"}));  // clock falls: released
  bus_stop();
  EXPECT_EQ(sim::board_register(0x05), 0x00) << "0x05 named the register, wrote nothing";
  EXPECT_EQ(sim::summary().bus_acked, 1u);
}

TEST_F(BoardBus, WritesAndReadsRegistersWithAutoIncrement) {
  EXPECT_TRUE(write_registers(0x80, {0x41, 0x5C, 0xE7}));
  EXPECT_EQ(sim::board_register(0x80), 0x41);
  EXPECT_EQ(sim::board_register(0x81), 0x5C);
  EXPECT_EQ(sim::board_register(0x82), 0xE7);
  EXPECT_EQ(sim::board_register(0x83), 0x00);
  EXPECT_EQ(read_registers(0x80, 3), (std::vector<uint8_t>{0x41, 0x5C, 0xE7}));
  EXPECT_EQ(changed_while_clock_high_, 0) << "the board moves the data line only while low";

  // 0x00 (VERSION) and 0x01 (IDENT) keep their values; the index still moves past them.
  EXPECT_TRUE(write_registers(0xFF, {0x9A, 0x3B, 0x3C, 0x3D})) << "the index wraps past 0xFF";
  EXPECT_EQ(read_registers(0xFF, 4), (std::vector<uint8_t>{0x9A, 0x01, 0xAC, 0x3D}));
  EXPECT_EQ(sim::summary().bus_acked, 6u);
}

TEST_F(BoardBus, IdentityRegisterReadsACAndIgnoresWritesButMovesTheIndex) {
  EXPECT_TRUE(write_registers(0x01, {0x22, 0x33}));
  EXPECT_EQ(read_registers(0x01, 2), (std::vector<uint8_t>{0xAC, 0x33}));
  EXPECT_EQ(sim::board_register(0x01), 0xAC);
}

TEST_F(BoardBus, ReadingContinuesFromWhereTheLastTransactionLeftTheIndex) {
  EXPECT_TRUE(write_registers(0x90, {0x01, 0x02, 0x03}));
  EXPECT_EQ(read_registers(0x90, 1), std::vector<uint8_t>{0x01});
  bus_start();
  ASSERT_TRUE(send(kRead));
  EXPECT_EQ(receive(true), 0x02);
  EXPECT_EQ(receive(false), 0x03);
  bus_stop();
  EXPECT_TRUE(write_registers(0x50, {0x77})) << "after a read ends without acknowledge";
}

TEST_F(BoardBus, OtherAddressesAreNotAcknowledgedAndTheirBytesIgnored) {
  bus_start();
  EXPECT_FALSE(send(0x88));
  EXPECT_FALSE(send(0x20));
  EXPECT_FALSE(send(0x55));
  bus_stop();
  bus_start();
  EXPECT_FALSE(send(kWrite ^ 0x80));
  bus_start();  // a repeated start to the board's address works
  EXPECT_TRUE(send(kWrite));
  EXPECT_TRUE(send(0x20));
  EXPECT_TRUE(send(0x66));
  bus_stop();
  EXPECT_EQ(sim::board_register(0x20), 0x66);
  const Summary summary = sim::summary();
  EXPECT_EQ(summary.bus_not_acked, 2u);
  EXPECT_EQ(summary.bus_acked, 1u);
  EXPECT_EQ(summary.bytes_received, 0u) << "bus bytes are no stream data";
}

TEST_F(BoardBus, AnswersAtTheAddressFromTheSettings) {
  Settings settings;
  settings.sim.i2c_address = 0x22;
  start(settings);
  bus_start();
  EXPECT_FALSE(send(kWrite));
  bus_start();
  EXPECT_TRUE(send(0x44));
  EXPECT_TRUE(send(0x08));
  EXPECT_TRUE(send(0xC3));
  bus_stop();
  EXPECT_EQ(sim::board_register(0x08), 0xC3);
}

TEST_F(BoardBus, BehindAnInvertingInterfaceTheSameTransactionsWork) {
  Settings settings;
  settings.sim.inverted = true;
  start(settings);
  EXPECT_TRUE(write_registers(0x30, {0x9E, 0x01}));
  EXPECT_EQ(sim::board_register(0x30), 0x9E);
  EXPECT_EQ(read_registers(0x30, 2), (std::vector<uint8_t>{0x9E, 0x01}));
  EXPECT_EQ(read_registers(0x01, 1), std::vector<uint8_t>{0xAC});
  EXPECT_EQ(changed_while_clock_high_, 0);
}

TEST_F(BoardBus, ABoardThatNeverAcknowledges) {
  Settings settings;
  settings.sim.bus_fault = BusFault::never_ack;
  start(settings);
  EXPECT_FALSE(write_registers(0x10, {0x42}));
  EXPECT_EQ(sim::board_register(0x10), 0x00);
  EXPECT_EQ(sim::summary().bus_not_acked, 1u);
  EXPECT_EQ(sim::summary().bus_acked, 0u);
}

TEST_F(BoardBus, ABoardThatHoldsTheDataLowSeesNoTransaction) {
  Settings settings;
  settings.sim.bus_fault = BusFault::hold_data_low;
  start(settings);
  for (uint8_t value : {0xFF, 0xFE, 0xFD, 0xFC}) {
    write(value);
    EXPECT_FALSE(data_high()) << std::hex << int{value};
  }
  write(0xFF);
  EXPECT_TRUE(write_registers(0x10, {0x42})) << "a low line reads as an acknowledge";
  EXPECT_EQ(sim::board_register(0x10), 0x00);
  EXPECT_EQ(sim::summary().bus_acked + sim::summary().bus_not_acked, 0u);
}

}  // namespace
}  // namespace pcport
