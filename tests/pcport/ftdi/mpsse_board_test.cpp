#include "mpsse_board.h"

#include <gtest/gtest.h>

#include <ostream>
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
// most significant bit first, with `op` (0x11: data changing on the falling edge with the
// clock idle low, set while the clock is low).
Bytes stream_commands(const Bytes& bytes, uint8_t op = 0x11) {
  Bytes commands;
  for (uint8_t byte : bytes) commands.insert(commands.end(), {0x88, op, 0x00, 0x00, byte});
  return commands;
}

Bytes song(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

// A host on the model: writes go in as the chip's buffer takes them, and the host waits for
// the engine meanwhile.
class Host {
 public:
  explicit Host(MpsseBoard& adapter) : adapter_(adapter) {}

  // False when the engine stopped for good with bytes still to take.
  bool feed(const Bytes& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const size_t n = std::min(adapter_.room(), bytes.size() - at);
      adapter_.write(bytes.data() + at, n);
      at += n;
      if (at == bytes.size()) break;
      const uint64_t next = adapter_.next_change_ns();
      if (next == kNever) return false;
      adapter_.advance_to_ns(next);
    }
    return true;
  }
  // MPSSE on, 1 MHz, both lines driven high: the bus is idle.
  void set_up() {
    adapter_.set_bitmode(0x00, kBitmodeMpsse);
    feed({0x8A, 0x97, 0x8D, 0x85, 0x86, 0x1D, 0x00, 0x80, 0x03, kOut});
    adapter_.finish();
  }
  // The lines at the level of a port's data register, held by `hold` commands: bit 0 the
  // clock, bit 1 the data line (released for 1, so the board can pull it low, unless
  // `push_pull`).
  void lines(uint8_t lines) {
    const uint8_t dir = lines & 0x02 && !push_pull ? kAdbusClock : kOut;
    for (unsigned i = 0; i < hold; ++i) feed({0x80, static_cast<uint8_t>(lines & 0x03), dir});
  }
  uint8_t pins() {
    feed({0x81, 0x87});
    adapter_.finish();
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

  unsigned hold = 1;       // commands per level
  bool push_pull = false;  // the data line driven high for a 1

 private:
  MpsseBoard& adapter_;
};

class MpsseBoardTest : public ::testing::Test {
 protected:
  explicit MpsseBoardTest(LineModel lines = LineModel::ideal)
      : adapter_(board_at(pcport::Pace::virtual_clock), MpsseChip::ft232h, UsbSpeed::high, lines),
        host_(adapter_) {}

  MpsseBoard adapter_;
  Host host_;
};

TEST_F(MpsseBoardTest, StreamedBytesArriveInOrderAtTheClockRateSet) {
  host_.set_up();
  EXPECT_EQ(adapter_.clock_hz(), 1'000'000u);
  const Bytes bytes = song(300);
  const uint64_t before = adapter_.now_ns();
  ASSERT_TRUE(host_.feed(stream_commands(bytes)));
  adapter_.finish();
  EXPECT_EQ(adapter_.received(), bytes);
  EXPECT_EQ(adapter_.pending(), 0u);
  EXPECT_EQ(adapter_.answers_ready(), 0u);
  // Per byte a wait that ends at once and a clocking command, each a command's time, and 8
  // bits at 1 MHz; the buffer never full, so no wait took longer.
  EXPECT_EQ(adapter_.now_ns() - before, 300u * (2 * kCommandNs + 8 * 1000));
  EXPECT_EQ(adapter_.counts().bytes_out, 300u);
  EXPECT_EQ(adapter_.counts().waits, 300u);
  EXPECT_EQ(adapter_.counts().waited_ns, 0u);
  EXPECT_EQ(adapter_.summary().partial_bytes, 0u);
}

TEST_F(MpsseBoardTest, CommandsSplitAcrossTransfersRunWhenWhole) {
  host_.set_up();
  const Bytes commands = stream_commands({0x12, 0x34, 0x56});
  for (uint8_t byte : commands) adapter_.write(&byte, 1);
  adapter_.finish();
  EXPECT_EQ(adapter_.received(), (Bytes{0x12, 0x34, 0x56}));
  adapter_.write({0x11, 0x01});
  adapter_.finish();
  EXPECT_EQ(adapter_.pending(), 2u);
  adapter_.write({0x00, 0xAB});
  adapter_.finish();
  EXPECT_EQ(adapter_.pending(), 4u);  // two bytes announced, one given: nothing runs yet
  adapter_.write({0xCD});
  adapter_.finish();
  EXPECT_EQ(adapter_.received(), (Bytes{0x12, 0x34, 0x56, 0xAB, 0xCD}));
}

// The engine runs beside the host: what is written runs at the clock's pace after the write,
// and its bytes take room in the chip's buffer until they have run.
TEST_F(MpsseBoardTest, ACommandKeepsItsBytesInTheBufferUntilItHasRun) {
  host_.set_up();
  EXPECT_EQ(adapter_.room(), 1024u);
  Bytes long_byte_run = {0x11, 0xFF, 0x01};  // 512 bytes: 4.1 ms at 1 MHz
  long_byte_run.resize(3 + 512, 0x5A);
  adapter_.write(long_byte_run);
  adapter_.write({0x81, 0x87});
  EXPECT_EQ(adapter_.room(), 1024u - 517);
  adapter_.advance_us(2000);
  EXPECT_EQ(adapter_.room(), 1024u - 517);  // the run is halfway
  EXPECT_EQ(adapter_.answers_ready(), 0u);
  const uint64_t ends = adapter_.next_change_ns();
  EXPECT_EQ(ends, adapter_.now_ns() - 2'000'000 + kCommandNs + 512 * 8 * 1000);
  adapter_.advance_to_ns(ends);
  EXPECT_EQ(adapter_.received().size(), 512u);
  EXPECT_EQ(adapter_.room(), 1024u - 2);
  adapter_.finish();
  EXPECT_EQ(adapter_.room(), 1024u);
  EXPECT_EQ(adapter_.read_all().size(), 1u);
}

TEST_F(MpsseBoardTest, WaitsOnAFullBufferLetTheBoardPlay) {
  host_.set_up();
  // At 128 kbit/s the board plays a byte in 62.5 us, the adapter clocks one in 8.3 us: past
  // the 512-byte buffer every byte waits for room, and none is lost.
  const uint64_t before = adapter_.now_ns();
  ASSERT_TRUE(host_.feed(stream_commands(song(1000))));
  adapter_.finish();
  EXPECT_EQ(adapter_.summary().bytes_received, 1000u);
  EXPECT_EQ(adapter_.summary().overruns, 0u);
  EXPECT_GT(adapter_.counts().waited_ns, 0u);
  EXPECT_GE(adapter_.now_ns() - before, (1000u - 512u) * 62'500u);
  EXPECT_LE(adapter_.now_ns() - before, 1000u * 62'500u);
}

TEST_F(MpsseBoardTest, TheHostsTimeLetsTheBoardPlay) {
  host_.set_up();
  int sent = 0;
  while ((host_.pins() & kAdbusRequest) && sent < 2000) {
    host_.feed(stream_commands({0x55}));
    ++sent;
  }
  ASSERT_LT(sent, 2000) << "the request never fell";
  adapter_.advance_us(9000);  // 128 bytes down to the low-water mark play in 8 ms
  EXPECT_TRUE(host_.pins() & kAdbusRequest);
}

TEST_F(MpsseBoardTest, PinsReadTheLinesAndFloatHighWhereNothingDrivesThem) {
  host_.set_up();
  EXPECT_EQ(host_.pins(), 0xFF);  // clock and data high, request up, the rest pulled up
  host_.lines(0x00);
  EXPECT_EQ(host_.pins(), 0xF8);
  host_.feed({0x80, 0x00, 0xFF});  // every pin an output driving 0 but the data line read
  EXPECT_EQ(host_.pins(), 0x00);
}

TEST_F(MpsseBoardTest, AWaitThatOnlyTheHostCouldEndHoldsEverythingUntilMpsseIsLeft) {
  host_.set_up();
  host_.start();
  ASSERT_TRUE(host_.send(0x86));
  ASSERT_TRUE(host_.send(0x72));  // RUN
  ASSERT_TRUE(host_.send(0x00));
  host_.stop();
  ASSERT_TRUE(host_.feed(stream_commands(song(600))));
  ASSERT_TRUE(host_.feed({0x81}));
  adapter_.finish();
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
  host_.set_up();
  EXPECT_EQ(host_.pins(), 0xDF);  // the request stays down: the chip does not run
}

// Back in its serial mode the chip sends what it holds, and what it is sent, as serial data
// on TXD, the board's clock line: each rising edge of a frame clocks a bit into the board.
TEST_F(MpsseBoardTest, OutsideMpsseBytesLeaveAsSerialDataOnTheClockLine) {
  host_.set_up();
  adapter_.set_bitmode(0x00, kBitmodeReset);
  const uint64_t before = adapter_.now_ns();
  adapter_.write(Bytes(8, 0x55));
  adapter_.finish();
  EXPECT_EQ(adapter_.counts().serial_bytes, 8u);
  EXPECT_EQ(adapter_.now_ns() - before, 8u * 10 * (1'000'000'000 / 9600));
  // 0x55 framed is 0 1010101 0 1: five rising edges with the data line let go, high.
  EXPECT_EQ(adapter_.received(), Bytes(5, 0xFF));
}

TEST_F(MpsseBoardTest, BitCommandsClockOneToEightBits) {
  host_.set_up();
  host_.lines(0x00);
  host_.feed({0x13, 0x03, 0xA0, 0x13, 0x03, 0x50});  // 1010 then 0101
  adapter_.finish();
  EXPECT_EQ(adapter_.received(), Bytes{0xA5});
  EXPECT_EQ(adapter_.counts().bits_out, 8u);
}

TEST_F(MpsseBoardTest, ReadCommandsSampleTheDataLine) {
  host_.set_up();
  host_.lines(0x02);  // data released: reads 1
  host_.feed({0x20, 0x01, 0x00, 0x22, 0x02, 0x87});
  adapter_.finish();
  EXPECT_EQ(adapter_.read_all(), (Bytes{0xFF, 0xFF, 0x07}));
}

// The data pin moves after the edge that moves it: clocking out on the rising edge (0x10)
// with the clock idle low, each new bit comes while the clock is high, which the board takes
// for a start or a stop, and every byte is cut short. Only the falling edge (0x11) sets a bit
// while the clock is low.
TEST_F(MpsseBoardTest, DataOutOnTheRisingEdgeMovesWhileTheClockIsHigh) {
  host_.set_up();
  host_.lines(0x00);
  const Bytes bytes = {0xC3, 0x5A, 0x81};
  ASSERT_TRUE(host_.feed(stream_commands(bytes, 0x10)));
  adapter_.finish();
  EXPECT_EQ(adapter_.received(), Bytes{});
  EXPECT_GT(adapter_.summary().partial_bytes, 0u);
  ASSERT_TRUE(host_.feed(stream_commands(bytes, 0x11)));
  adapter_.finish();
  EXPECT_EQ(adapter_.received(), bytes);
}

// Answers wait in the chip until a "send now", a full packet (510 answers and the two status
// bytes at high speed, 62 at full speed) or the latency timer (release_held) lets them go.
struct ReleaseCase {
  const char* name;
  UsbSpeed speed;
  size_t reads;   // pin reads queued
  bool send_now;  // a 0x87 after them
  size_t ready;   // answers the host may take at once
};

void PrintTo(const ReleaseCase& c, std::ostream* out) {
  *out << c.name;
}

class MpsseRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(MpsseRelease, AnswersGoWhenTheChipLetsThemGo) {
  const ReleaseCase& c = GetParam();
  MpsseBoard adapter(board_at(pcport::Pace::virtual_clock), MpsseChip::ft232h, c.speed);
  adapter.set_bitmode(0x00, kBitmodeMpsse);
  Bytes commands(c.reads, 0x81);
  if (c.send_now) commands.push_back(0x87);
  adapter.write(commands);
  for (uint64_t next; (next = adapter.next_change_ns()) != kNever;) adapter.advance_to_ns(next);
  EXPECT_EQ(adapter.answers_ready(), c.ready);
  adapter.release_held();
  EXPECT_EQ(adapter.answers_ready(), c.reads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpsseRelease,
    ::testing::Values(ReleaseCase{"SendNow", UsbSpeed::high, 3, true, 3},
                      ReleaseCase{"HeldWithoutSendNow", UsbSpeed::high, 3, false, 0},
                      ReleaseCase{"APacketsWorthGoes", UsbSpeed::high, 600, false, 510},
                      ReleaseCase{"AFullSpeedPacketsWorthGoes", UsbSpeed::full, 100, false, 62}),
    [](const auto& info) { return std::string(info.param.name); });

// The bus as silicon has it: the board's receiver refuses a transaction that breaks the
// fast-mode timing, a released line rises through its pull-up, the chip's output follows the
// clock's fall by its data valid time, and a data line driven high against the chip's
// acknowledge is contention, which the adapter outdrives.
struct BusCase {
  const char* name;
  unsigned hold;    // "set the low byte" commands per level
  bool push_pull;   // the data line driven high for a 1
  bool lands;       // the register write lands and IDENT reads back
  bool refused;     // the board refused a transaction for its timing
  bool contention;  // a pin drove high against the chip's pull
};

void PrintTo(const BusCase& c, std::ostream* out) {
  *out << c.name;
}

class MpsseBus : public MpsseBoardTest, public ::testing::WithParamInterface<BusCase> {
 protected:
  MpsseBus() : MpsseBoardTest(LineModel::silicon) {}
};

TEST_P(MpsseBus, ARegisterWriteAndAnIdentReadMeetTheBusTiming) {
  const BusCase& c = GetParam();
  host_.set_up();
  host_.hold = c.hold;
  host_.push_pull = c.push_pull;
  // A line let go of reads low until it has risen: too soon, the host sees an acknowledge
  // nobody gave. What counts is what landed.
  const bool acked = host_.write_register(0x20, 0x5A);
  EXPECT_EQ(acked && adapter_.board_register(0x20) == 0x5A, c.lands);
  host_.start();
  const bool addressed = host_.send(0x86) && host_.send(0x01);
  host_.start();
  const bool read = addressed && host_.send(0x87) && host_.receive() == 0xAC;  // IDENT
  host_.stop();
  EXPECT_EQ(read, c.lands);
  EXPECT_EQ(adapter_.bus_refused() > 0, c.refused) << adapter_.first_bus_refusal();
  EXPECT_EQ(adapter_.contentions() > 0, c.contention);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MpsseBus,
    ::testing::Values(
        // 40 commands are 6 us a level: the 100 kHz bus's times, with the rise.
        BusCase{"LevelsHeld6us", 40, false, true, false, false},
        // One command a level: a clock high of 150 ns, under fast mode's 600 ns.
        BusCase{"OneCommandALevel", 1, false, false, true, false},
        // 750 ns a level meet every fast-mode time, but a released line needs 1.1 us to rise
        // past the high threshold: the 1 bits of the address read as 0.
        BusCase{"ALevelShorterThanTheRise", 5, false, false, true, false},
        // Driven high, the data line never shows the chip's acknowledge.
        BusCase{"DataDrivenHigh", 40, true, false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  MpsseChip chip;
  Bytes commands;
  Bytes answers;
};

void PrintTo(const BadCase& c, std::ostream* out) {
  *out << c.name;
}

class MpsseBadCommand : public ::testing::TestWithParam<BadCase> {};

TEST_P(MpsseBadCommand, IsAnsweredWithFaAndTheCommand) {
  MpsseBoard adapter(board_at(pcport::Pace::instant), GetParam().chip);
  adapter.set_bitmode(0x00, kBitmodeMpsse);
  adapter.write(GetParam().commands);
  adapter.finish();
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
