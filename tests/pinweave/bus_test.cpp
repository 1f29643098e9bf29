// Bus signalling: the writes and reads of each routine, the inverted twins, and
// transactions with the board's command side made from the entries alone.
#include <gtest/gtest.h>

#include <functional>

#include "pinweave.h"
#include "support/machine.h"
#include "support/trace.h"

namespace pinweave_test {
namespace {

using pcport::sim::trace_begin;
using pcport::sim::trace_take;
using support::concat;
using support::count_prefix;
using support::instant_machine;
using support::kOne;
using support::kZero;
using support::Lines;
using support::masked;
using support::repeat;
using support::traced;
using support::value_of;
using support::writes_of;

constexpr uint16_t kWrite = 0x86;  // the decoder's bus address with the write bit
constexpr uint16_t kRead = 0x87;

// Fixture for the port alone. It selects code 1, the port traced at 0378, so a test sees exactly
// what a routine writes and no device can pull the data line low.
class BusOnEmptyPort : public ::testing::Test {
 protected:
  // No board: status reads 0x7F, so the data line always reads high.
  void SetUp() override {
    pcport::sim::reset(instant_machine(0));
    ASSERT_EQ(SetPrinterAddress_(1), 1);
  }
  // The pause length is library state that outlives the machine: later tests expect 1.
  void TearDown() override { SetDelay_(1); }
};

// Bit 0 of the data register is the clock and bit 1 the data line. A start drops data while the
// clock is high (FF to FD) and then lowers the clock (FC); a stop raises the clock first (FD) and
// then data (FF). The inverted pair makes the same moves with both bits flipped.
TEST_F(BusOnEmptyPort, StartAndStopConditionsInBothPolarities) {
  EXPECT_EQ(traced(I2CStart_), (Lines{"W 0378 FF", "W 0378 FD", "W 0378 FC"}));
  EXPECT_EQ(traced(I2CStop_), (Lines{"W 0378 FC", "W 0378 FD", "W 0378 FF"}));
  EXPECT_EQ(traced(I2CStartInv_), (Lines{"W 0378 FC", "W 0378 FE", "W 0378 FF"}));
  EXPECT_EQ(traced(I2CStopInv_), (Lines{"W 0378 FF", "W 0378 FE", "W 0378 FC"}));
}

struct RoutineCase {
  const char* name;
  std::function<void()> call;
  size_t writes;
  size_t reads;
  uint8_t left;  // data register afterwards
};

TEST_F(BusOnEmptyPort, EachRoutineMakesItsAccessesAndLeavesItsLevel) {
  // A sent bit takes three writes, so eight bits take 24, and the acknowledge clock adds three
  // writes and one read: 27 and 1. Receiving takes one write to release the data line and two
  // writes and a read per bit: 17 and 8, or 20 and 9 with the ninth clock.
  const RoutineCase cases[] = {
      {"I2CStart", I2CStart_, 3, 0, 0xFC},
      {"I2CStop", I2CStop_, 3, 0, 0xFF},
      {"I2CSendByte", [] { I2CSendByte_(0x01); }, 27, 1, 0xFC},
      {"I2CReceiveByte", [] { I2CReceiveByte_(); }, 20, 9, 0xFC},
      {"I2CReceiveByteWAck 0", [] { I2CReceiveByteWAck_(0); }, 20, 9, 0xFC},
      {"I2CReceiveByteWAck 1", [] { I2CReceiveByteWAck_(1); }, 20, 9, 0xFC},
      {"I2CReceiveByteNoAck", [] { I2CReceiveByteNoAck_(); }, 17, 8, 0xFE},
      {"SendByte 0x01", [] { SendByte_(0x01); }, 24, 0, 0xFE},
      {"SendByte 0xFE", [] { SendByte_(0xFE); }, 24, 0, 0xFC},
      {"I2CStartInv", I2CStartInv_, 3, 0, 0xFF},
      {"I2CStopInv", I2CStopInv_, 3, 0, 0xFC},
      {"I2CSendByteInv", [] { I2CSendByteInv_(0x01); }, 27, 1, 0xFF},
  };
  for (const RoutineCase& c : cases) {
    // Runs outside the trace, so each case starts from the idle level 0xFF whatever level the case
    // before it left.
    I2CStop_();
    const Lines trace = traced(c.call);
    EXPECT_EQ(count_prefix(trace, "W 0378 "), c.writes) << c.name;
    EXPECT_EQ(count_prefix(trace, "R 0379 "), c.reads) << c.name;
    // With both prefixes already counted, an equal total rules out accesses to any other port.
    EXPECT_EQ(trace.size(), c.writes + c.reads) << c.name;
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(value_of(writes_of(trace).back()), c.left) << c.name;
  }
}

TEST_F(BusOnEmptyPort, InvertedTwinsWriteTheNormalValuesWithBothLinesFlipped) {
  // XOR with 0x03 flips clock and data together and keeps the upper six bits: the start FF, FD, FC
  // becomes FC, FE, FF.
  const auto flipped = [](const Lines& writes) {
    std::vector<int> values;
    for (const std::string& line : writes) values.push_back(value_of(line) ^ 0x03);
    return values;
  };
  const auto values = [](const Lines& writes) {
    std::vector<int> v;
    for (const std::string& line : writes) v.push_back(value_of(line));
    return v;
  };
  for (int b = 0; b < 256; ++b) {
    const Lines normal = writes_of(traced([b] { I2CSendByte_(static_cast<uint16_t>(b)); }));
    const Lines inverted = writes_of(traced([b] { I2CSendByteInv_(static_cast<uint16_t>(b)); }));
    // Fixes the length first, so that two empty or shortened traces cannot pass as equal.
    ASSERT_EQ(normal.size(), 27u);
    ASSERT_EQ(values(inverted), flipped(normal)) << "byte " << b;
  }
  EXPECT_EQ(values(writes_of(traced(I2CStartInv_))), flipped(writes_of(traced(I2CStart_))));
  EXPECT_EQ(values(writes_of(traced(I2CStopInv_))), flipped(writes_of(traced(I2CStop_))));
}

TEST_F(BusOnEmptyPort, ByteArgumentsCountOnlyTheirLowEightBits) {
  EXPECT_EQ(writes_of(traced([] { I2CSendByte_(0x1A5); })),
            writes_of(traced([] { I2CSendByte_(0xA5); })));
  EXPECT_EQ(writes_of(traced([] { SendByte_(0xFF00); })),
            writes_of(traced([] { SendByte_(0x00); })));
  // 0x100 is nonzero as a 16-bit value, but its low byte is 0, so it must select no acknowledge.
  EXPECT_EQ(writes_of(traced([] { I2CReceiveByteWAck_(0x100); })),
            writes_of(traced([] { I2CReceiveByteWAck_(0); })));
}

TEST_F(BusOnEmptyPort, FastByteOutReturnsZeroWithoutPausesOrReads) {
  SetDelay_(1000);
  EXPECT_EQ(SendByte_(0xFF), 0);
  // 0xA5 is 10100101, sent highest bit first. The whole trace is compared, so a status read
  // between the bits would fail here.
  EXPECT_EQ(traced([] { SendByte_(0xA5); }),
            concat({kOne, kZero, kOne, kZero, kZero, kOne, kZero, kOne}));
}

TEST_F(BusOnEmptyPort, ReceiveAcknowledgeChoiceIsMadeOnTheNinthClock) {
  const Lines no_ack = writes_of(traced([] { I2CReceiveByteWAck_(0); }));
  // 0x80 has bit 0 clear, which shows that the choice does not rest on the lowest bit alone.
  const Lines ack = writes_of(traced([] { I2CReceiveByteWAck_(0x80); }));
  // The last three writes are the ninth clock: set data, raise the clock, lower both. Data stays
  // high (FE, FF) to refuse and goes low (FC, FD) to acknowledge.
  const Lines ninth_no_ack(no_ack.end() - 3, no_ack.end());
  const Lines ninth_ack(ack.end() - 3, ack.end());
  EXPECT_EQ(ninth_no_ack, (Lines{"W 0378 FE", "W 0378 FF", "W 0378 FC"}));
  EXPECT_EQ(ninth_ack, (Lines{"W 0378 FC", "W 0378 FD", "W 0378 FC"}));
  EXPECT_EQ(writes_of(traced([] { I2CReceiveByte_(); })), no_ack);
}

// The data line as the board leaves it decides every sampled bit.
struct LineCase {
  const char* name;
  uint16_t board_port;
  pcport::BusFault fault;
  int16_t send;
  int16_t send_inv;
  uint8_t received;
  uint16_t received_wack;
};

// A low line on the ninth clock means acknowledged to the normal send and not acknowledged to the
// inverted one, so their results are opposite. The receive with acknowledge puts the ninth sample
// in bit 8 above the byte: all high gives 0x100 + 0xFF = 0x1FF.
TEST(BusReadBack, ResultsFollowTheSampledDataLine) {
  const LineCase cases[] = {
      {.name = "line floating high",
       .board_port = 0,
       .fault = pcport::BusFault::none,
       .send = 0,
       .send_inv = 1,
       .received = 0xFF,
       .received_wack = 0x1FF},
      {.name = "line held low",
       .board_port = 0x378,
       .fault = pcport::BusFault::hold_data_low,
       .send = 1,
       .send_inv = 0,
       .received = 0x00,
       .received_wack = 0x000},
  };
  for (const LineCase& c : cases) {
    pcport::Settings settings = instant_machine(c.board_port);
    settings.sim.bus_fault = c.fault;
    pcport::sim::reset(settings);
    SetPrinterAddress_(1);
    EXPECT_EQ(I2CSendByte_(0x55), c.send) << c.name;
    EXPECT_EQ(I2CSendByteInv_(0x55), c.send_inv) << c.name;
    EXPECT_EQ(I2CReceiveByte_(), c.received) << c.name;
    EXPECT_EQ(I2CReceiveByteNoAck_(), c.received) << c.name;
    EXPECT_EQ(I2CReceiveByteWAck_(1), c.received_wack) << c.name;
  }
}

class BusWithBoard : public ::testing::Test {
 protected:
  void SetUp() override { start(instant_machine(0x378)); }
  // Tests call this again to restart the machine with changed settings. A failed ASSERT here
  // leaves only this function, not the test that called it.
  void start(const pcport::Settings& settings) {
    pcport::sim::reset(settings);
    ASSERT_EQ(SetPrinterAddress_(1), 1);
  }
  // start, address, register, value, stop
  void write_register(uint16_t reg, uint16_t value) {
    // The checks are EXPECT, so a missing acknowledge still reaches the stop and does not leave
    // the transaction open.
    I2CStart_();
    EXPECT_EQ(I2CSendByte_(kWrite), 1);
    EXPECT_EQ(I2CSendByte_(reg), 1);
    EXPECT_EQ(I2CSendByte_(value), 1);
    I2CStop_();
  }
  // start, address, register, repeated start, address with read bit
  void address_for_reading(uint16_t reg) {
    // The register number has to go out under the write address; the repeated start then turns the
    // bus round without a stop. The transaction is left open: the caller receives the bytes and
    // ends with I2CStop_.
    I2CStart_();
    EXPECT_EQ(I2CSendByte_(kWrite), 1);
    EXPECT_EQ(I2CSendByte_(reg), 1);
    I2CStart_();
    EXPECT_EQ(I2CSendByte_(kRead), 1);
  }
};

TEST_F(BusWithBoard, AcknowledgedByteOutMakesTheExactSequence) {
  I2CStart_();
  ASSERT_EQ(I2CSendByte_(kWrite), 1);
  int16_t acked = 0;
  const Lines trace = traced([&] { acked = I2CSendByte_(0x80); });
  EXPECT_EQ(acked, 1);
  const Lines expected =
      concat({kOne, repeat(kZero, 7), {"W 0378 FE", "W 0378 FF", "R 0379 ??", "W 0378 FC"}});
  EXPECT_EQ(masked(trace, expected), expected);
  // Entries 0 to 23 are the eight bits, 24 and 25 set up and raise the ninth clock, and 26 is the
  // status read. Its bit 3 is the data line.
  EXPECT_EQ(value_of(trace[26]) & 0x08, 0) << "the receiver holds the data line low";
  I2CStop_();
}

TEST_F(BusWithBoard, RegisterWrittenThroughTheEntriesReadsBack) {
  // Two neighbouring registers are written so that one read transaction can show the register
  // number advancing: the second byte received, without naming 0x11, must be 0x5C.
  write_register(0x10, 0x41);
  write_register(0x11, 0x5C);
  EXPECT_EQ(pcport::sim::board_register(0x10), 0x41);

  address_for_reading(0x10);
  uint16_t first = 0;
  const Lines trace = traced([&] { first = I2CReceiveByteWAck_(1); });
  EXPECT_EQ(I2CReceiveByte_(), 0x5C);
  I2CStop_();

  EXPECT_EQ(first, 0x41) << "acknowledged: the data line read low on the ninth clock";
  const Lines bit = {"W 0378 FF", "R 0379 ??", "W 0378 FE"};
  const Lines expected =
      concat({{"W 0378 FE"}, repeat(bit, 8), {"W 0378 FC", "W 0378 FD", "R 0379 ??", "W 0378 FC"}});
  EXPECT_EQ(masked(trace, expected), expected);
  std::vector<int> sampled;
  // Entry 0 releases the data line and each bit then takes three entries with the read in the
  // middle, so bit i is sampled at 2 + 3 * i, from 2 up to 23. 0x41 arrives as 01000001.
  for (int i = 0; i < 8; ++i) sampled.push_back((value_of(trace[2 + 3 * i]) & 0x08) != 0);
  EXPECT_EQ(sampled, (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 1}));
}

TEST_F(BusWithBoard, IdentityRegisterReadsAC) {
  // The write is there to show that the register keeps its value: 0xAC must still come back after
  // 0x00 was sent to it.
  write_register(0x01, 0x00);
  address_for_reading(0x01);
  EXPECT_EQ(I2CReceiveByteNoAck_(), 0xAC);
  I2CStop_();
}

TEST_F(BusWithBoard, OtherAddressesAndASilentBoardGetNoAcknowledge) {
  I2CStart_();
  EXPECT_EQ(I2CSendByte_(0x88), 0);
  I2CStop_();
  pcport::Settings settings = instant_machine(0x378);
  settings.sim.bus_fault = pcport::BusFault::never_ack;
  start(settings);
  I2CStart_();
  EXPECT_EQ(I2CSendByte_(kWrite), 0);
  I2CStop_();
}

TEST_F(BusWithBoard, OnlyInvertedRoutinesReachABoardBehindAnInvertingInterface) {
  pcport::Settings settings = instant_machine(0x378);
  settings.sim.inverted = true;
  start(settings);
  // The normal levels reach this board upside down, so it sees no valid start, answers nothing and
  // leaves register 0x20 at 0.
  I2CStart_();
  EXPECT_EQ(I2CSendByte_(kWrite), 0);
  EXPECT_EQ(I2CSendByte_(0x20), 0);
  EXPECT_EQ(I2CSendByte_(0x5A), 0);
  I2CStop_();
  EXPECT_EQ(pcport::sim::board_register(0x20), 0x00);

  I2CStartInv_();
  EXPECT_EQ(I2CSendByteInv_(kWrite), 1);
  EXPECT_EQ(I2CSendByteInv_(0x20), 1);
  EXPECT_EQ(I2CSendByteInv_(0x9E), 1);
  I2CStopInv_();
  EXPECT_EQ(pcport::sim::board_register(0x20), 0x9E);
}

TEST_F(BusWithBoard, StoredSettingsChangeNoResultOrLevel) {
  const auto transaction = [this] {
    write_register(0x30, 0x77);
    address_for_reading(0x30);
    const uint16_t value = I2CReceiveByteWAck_(0);
    I2CStop_();
    return value;
  };
  // The baseline is recorded before either setter is called. Each later pass writes the same value
  // to the same register, so even the status reads in the traces must match.
  trace_begin();
  const uint16_t before = transaction();
  const Lines before_trace = trace_take();
  for (uint16_t v : {0x00, 0x01, 0xFF, 0x1234}) {
    SetAcknowledge_(v);
    SetI2CMode_(v);
    trace_begin();
    EXPECT_EQ(transaction(), before);
    EXPECT_EQ(trace_take(), before_trace);
  }
  // The byte 0x77 was not acknowledged, so the ninth sample is high and sets bit 8: 0x100 + 0x77.
  EXPECT_EQ(before, 0x177);
}

}  // namespace
}  // namespace pinweave_test
