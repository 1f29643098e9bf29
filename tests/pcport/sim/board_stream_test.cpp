#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "pcport/pcport.h"
#include "pcport/sim.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/wait.h"

namespace pcport {
namespace {

constexpr uint16_t kData = 0x378;
constexpr uint16_t kStatus = 0x379;
constexpr uint8_t kReadBack = 0x08;
constexpr uint8_t kRequest = 0x10;
// Bounds of the waits on the board: a second of its own time at virtual pace (a million port
// accesses), far longer than any buffer here takes to fill or play; a minute at real-time pace.
constexpr uint64_t kVirtualSecond = 1'000'000;
constexpr std::chrono::milliseconds kRealtimeBound{60'000};

using Bytes = std::vector<uint8_t>;

// A board on 0x378 driven bit by bit, as the streaming routine of the PC drives it.
class BoardStream : public ::testing::Test {
 protected:
  void start(Settings settings) {
    settings_ = settings;
    sim::reset(settings_);
  }
  void start(Pace pace) {
    Settings settings;
    settings.sim.pace = pace;
    start(settings);
  }
  void TearDown() override { sim::reset(support::instant_machine(0)); }

  void write(uint8_t value) { port_write(kData, value ^ (settings_.sim.inverted ? 0x03 : 0x00)); }
  static uint8_t status() { return port_read(kStatus); }

  // Clock low, data set; clock high; clock low: the bit is taken on the rising edge.
  void send_bit(bool one) {
    write(one ? 0xFE : 0xFC);
    write(one ? 0xFF : 0xFD);
    write(one ? 0xFE : 0xFC);
  }
  void send_byte(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) send_bit(byte >> bit & 1);
  }
  // One byte and the status read after it; true while the board wants data.
  bool send_byte_and_poll(uint8_t byte) {
    send_byte(byte);
    return status() & kRequest;
  }
  static bool request_up() { return status() & kRequest; }
  // Sends `byte` until the request falls; false when it never does.
  [[nodiscard]] bool fill_with(uint8_t byte) {
    return support::within_tries(kVirtualSecond, [&] { return !send_byte_and_poll(byte); });
  }
  // At virtual pace every status read is one microsecond.
  static void idle_us(int us) {
    for (int i = 0; i < us; ++i) status();
  }

  std::string capture_file(const char* name) {
    capture_ = dir_.file(name);
    return capture_;
  }
  Bytes captured() const {
    const std::string bytes = support::read_file(capture_);
    return Bytes(bytes.begin(), bytes.end());
  }

  Settings settings_;
  support::TempDir dir_;
  std::string capture_;
};

// One frame: the four header bytes, then zeros (which never look like a header).
Bytes frame(uint32_t header, size_t length) {
  Bytes bytes(length, 0x00);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(header >> (24 - 8 * i));
  return bytes;
}

TEST_F(BoardStream, ShiftsMostSignificantBitFirstInEitherPolarity) {
  for (bool inverted : {false, true}) {
    Settings settings = support::instant_machine();
    settings.sim.inverted = inverted;
    settings.sim.capture = capture_file("msb.bin");
    start(settings);
    const Bytes bytes = {0xA5, 0x01, 0x80, 0x00, 0xFF, 0x3C};
    for (uint8_t byte : bytes) send_byte(byte);
    sim::flush_capture();
    EXPECT_EQ(captured(), bytes) << "inverted " << inverted;
    EXPECT_EQ(sim::summary().bytes_received, bytes.size());
  }
}

TEST_F(BoardStream, AWriteThatMovesClockAndDataTogetherIsOneClockEdge) {
  Settings settings = support::instant_machine();
  settings.sim.capture = capture_file("together.bin");
  start(settings);
  // Each rising write also sets the data line; each falling write pulls both lines low.
  for (int bit = 7; bit >= 0; --bit) {
    write(0xFC);
    write(0xC9 >> bit & 1 ? 0xFF : 0xFD);
  }
  write(0xFC);
  sim::flush_capture();
  EXPECT_EQ(captured(), Bytes{0xC9});
  EXPECT_EQ(sim::summary().partial_bytes, 0u);
}

TEST_F(BoardStream, InstantPaceDrainsAtOnceAndStillFollowsFrames) {
  start(Pace::instant);
  const Bytes one = frame(0xFFFB9000, 417);
  for (int n = 0; n < 3; ++n) {
    for (uint8_t byte : one) EXPECT_TRUE(send_byte_and_poll(byte));
  }
  const Summary summary = sim::summary();
  EXPECT_EQ(summary.buffered, 0u);
  EXPECT_EQ(summary.frames, 3u);
  EXPECT_EQ(summary.request_drops, 0u);
  EXPECT_EQ(summary.overruns, 0u);
}

// A stream of frames of one kind; the buffer fills (25 us per byte is faster than any rate
// here) and then drains, with no more bytes arriving, at the frames' bit rate.
struct PaceCase {
  const char* name;
  uint32_t header;  // without the padding bit
  size_t length;    // of a frame without padding
  uint32_t bit_rate;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
  *os << c.name;
}

class FramePace : public BoardStream, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(FramePace, RequestFallsWhenFullAndTheBufferDrainsAtTheFrameBitRate) {
  const PaceCase& c = GetParam();
  start(Pace::virtual_clock);
  Bytes stream;
  while (stream.size() < 4000) {
    const Bytes one = frame(c.header, c.length);
    stream.insert(stream.end(), one.begin(), one.end());
  }
  size_t sent = 0;
  while (send_byte_and_poll(stream[sent++])) ASSERT_LT(sent, stream.size());
  Summary summary = sim::summary();
  EXPECT_EQ(summary.buffered, 512u);
  EXPECT_EQ(summary.request_drops, 1u);
  EXPECT_EQ(summary.overruns, 0u);

  const uint64_t t0 = sim::now_us();
  const uint64_t rises = sim::request_rises_at_us();
  idle_us(2000);
  EXPECT_FALSE(status() & kRequest) << "a quarter of the buffer has not played yet";
  const uint64_t elapsed = sim::now_us() - t0;
  const uint64_t played = 512 - sim::summary().buffered;
  const uint64_t expected = elapsed * c.bit_rate / 8'000'000;
  EXPECT_NEAR(static_cast<double>(played), static_cast<double>(expected), 1.0);

  ASSERT_TRUE(support::within_tries(kVirtualSecond, request_up)) << "the request to rise";
  EXPECT_EQ(sim::now_us(), rises) << "the request rises when the board said it would";
  EXPECT_EQ(sim::summary().buffered, 384u) << "at the low-water mark, three quarters";
  EXPECT_EQ(sim::request_rises_at_us(), UINT64_MAX);

  for (; sent < stream.size(); ++sent) {
    ASSERT_TRUE(support::within_tries(kVirtualSecond, request_up))
        << "the request for byte " << sent;
    send_byte(stream[sent]);
  }
  idle_us(static_cast<int>(512 * 8'000'000ull / c.bit_rate) + 100);
  summary = sim::summary();
  EXPECT_EQ(summary.buffered, 0u);
  EXPECT_EQ(summary.frames, stream.size() / c.length);
  EXPECT_EQ(summary.sync_losses, 0u);
  EXPECT_EQ(summary.overruns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FramePace,
                         ::testing::Values(PaceCase{"Mpeg1LayerIII128k44k", 0xFFFB9000, 417,
                                                    128000},
                                           PaceCase{"Mpeg2LayerIII64k22k", 0xFFF38000, 208, 64000},
                                           PaceCase{"Mpeg1LayerI256k44k", 0xFFFF8000, 276, 256000},
                                           PaceCase{"Mpeg25LayerIII32k8k", 0xFFE34800, 288, 32000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardStream, AtRealtimePaceTheRequestComesBackByTheWallClock) {
  start(Pace::realtime);
  // The PC fills the buffer far faster than it drains.
  ASSERT_TRUE(fill_with(0x00)) << "the request to fall as the buffer fills";
  EXPECT_EQ(sim::summary().request_drops, 1u);
  ASSERT_TRUE(support::within_wall(kRealtimeBound, request_up)) << "the request to rise again";
  EXPECT_LT(sim::summary().buffered, 512u);
}

// Where the request rises again after the buffer filled, and that it then stays up until the
// buffer is full once more.
struct LowWaterCase {
  uint32_t buffer;
  std::optional<uint32_t> low_water;
  uint64_t rises_at;  // bytes left in the buffer
};

TEST_F(BoardStream, TheRequestRisesAgainAtTheLowWaterMark) {
  const LowWaterCase cases[] = {{512, std::nullopt, 384},
                                {513, std::nullopt, 384},
                                {512, 511, 511},
                                {512, 0, 0},
                                {64, 10, 10},
                                {1, std::nullopt, 0}};
  for (const LowWaterCase& c : cases) {
    SCOPED_TRACE("buffer " + std::to_string(c.buffer) + ", low water " +
                 (c.low_water ? std::to_string(*c.low_water) : "default"));
    Settings settings;
    settings.sim.pace = Pace::virtual_clock;
    settings.sim.buffer = c.buffer;
    settings.sim.low_water = c.low_water;
    start(settings);
    for (int round = 1; round <= 3; ++round) {
      ASSERT_TRUE(fill_with(0x00)) << "the request to fall as the buffer fills";
      EXPECT_GE(sim::summary().buffered + 1, c.buffer) << "full when the request fell";
      uint64_t lowest = c.buffer;
      ASSERT_TRUE(support::within_tries(kVirtualSecond, [&] {
        if (request_up()) return true;
        lowest = sim::summary().buffered;
        return false;
      })) << "the request to rise at the low-water mark";
      EXPECT_EQ(lowest, c.rises_at + 1) << "the request stayed down while the buffer played";
      EXPECT_EQ(sim::summary().buffered, c.rises_at);
      EXPECT_EQ(sim::summary().request_drops, static_cast<uint64_t>(round));
    }
    EXPECT_EQ(sim::summary().overruns, 0u);
  }
}

// The board's own forecast of its request against what a poll then sees, over a buffer that
// holds bytes of several bit rates and bytes whose frame is not known yet.
TEST_F(BoardStream, TheRequestRisesWhenTheBoardForesawIt) {
  Bytes mixed = frame(0xFFFB9000, 417);  // 128 kbit/s, then 64 kbit/s frames
  while (mixed.size() < 2000) {
    const Bytes one = frame(0xFFF38000, 208);
    mixed.insert(mixed.end(), one.begin(), one.end());
  }
  Bytes plain(2000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 0xF0);
  for (const Bytes* stream : {&mixed, &plain}) {
    SCOPED_TRACE(stream == &mixed ? "frames at two rates" : "data without headers");
    start(Pace::virtual_clock);
    size_t sent = 0;
    while (send_byte_and_poll((*stream)[sent++])) ASSERT_LT(sent, stream->size());
    for (int round = 0; round < 3; ++round) {
      const uint64_t rises = sim::request_rises_at_us();
      ASSERT_GT(rises, sim::now_us());
      ASSERT_TRUE(support::within_tries(kVirtualSecond, request_up)) << "the request to rise";
      EXPECT_EQ(sim::now_us(), rises);
      while (sent < stream->size() && send_byte_and_poll((*stream)[sent++])) {
      }
    }
  }
}

// A sender waiting for the request reads the status register with nothing written between
// the reads. At realtime pace each such read sleeps until the request is due, at most a few
// milliseconds, instead of answering again at once: a few hundred reads per second of
// playback, where answering at once gives millions.
TEST_F(BoardStream, AtRealtimePaceAWaitingSenderSleepsBetweenItsReads) {
  start(Pace::realtime);
  uint64_t waiting_reads = 0;
  uint64_t played = 0;
  for (int round = 0; round < 8; ++round) {
    ASSERT_TRUE(fill_with(0x00)) << "the request to fall as the buffer fills";
    const uint64_t full = sim::summary().buffered;
    ASSERT_TRUE(support::within_wall(kRealtimeBound, [&] {
      if (request_up()) return true;
      ++waiting_reads;
      return false;
    })) << "the request to rise again";
    played += full - sim::summary().buffered;
  }
  const double playback_s = static_cast<double>(played) * 8 / 128000;
  EXPECT_GE(played, 8u * 128);
  EXPECT_LT(static_cast<double>(waiting_reads) / playback_s, 1000.0)
      << waiting_reads << " reads while " << played << " bytes played";
  EXPECT_EQ(sim::summary().overruns, 0u);
}

TEST_F(BoardStream, DataWithoutFrameHeadersDrainsAt128kbit) {
  start(Pace::virtual_clock);
  uint8_t next = 0;
  ASSERT_TRUE(support::within_tries(kVirtualSecond, [&] {
    if (!send_byte_and_poll(next)) return true;
    next = static_cast<uint8_t>(next + 1) % 0xF0;
    return false;
  })) << "the request to fall as the buffer fills";
  const uint64_t buffered = sim::summary().buffered;
  const uint64_t t0 = sim::now_us();
  idle_us(8000);
  const uint64_t played = buffered - sim::summary().buffered;
  EXPECT_NEAR(static_cast<double>(played), (sim::now_us() - t0) * 128000.0 / 8e6, 1.0);
  EXPECT_EQ(sim::summary().frames, 0u);
}

// Header bytes that trickle in play one by one before the header is whole; the frame still
// counts once and its body drains at the frame's rate (64 kbit/s), not at the 128 kbit/s of
// data without headers.
TEST_F(BoardStream, AHeaderThatPlaysWhileItArrivesStillStartsItsFrame) {
  start(Pace::virtual_clock);
  const Bytes one = frame(0xFFF38000, 208);
  for (int i = 0; i < 4; ++i) {
    send_byte(one[i]);
    idle_us(200);
    EXPECT_EQ(sim::summary().buffered, 0u) << "header byte " << i;
  }
  EXPECT_EQ(sim::summary().frames, 1u);
  for (size_t i = 4; i < one.size(); ++i) send_byte(one[i]);
  const uint64_t buffered = sim::summary().buffered;
  const uint64_t t0 = sim::now_us();
  idle_us(4000);
  const uint64_t played = buffered - sim::summary().buffered;
  EXPECT_NEAR(static_cast<double>(played), (sim::now_us() - t0) * 64000.0 / 8e6, 1.0);
  EXPECT_EQ(sim::summary().frames, 1u);
  EXPECT_EQ(sim::summary().sync_losses, 0u);
}

TEST_F(BoardStream, PaddedAndUnpaddedFramesKeepSyncAndJunkLosesItOnce) {
  start(Pace::instant);
  Bytes stream;
  for (int n = 0; n < 4; ++n) {
    const Bytes one = n % 2 ? frame(0xFFFB9200, 418) : frame(0xFFFB9000, 417);
    stream.insert(stream.end(), one.begin(), one.end());
  }
  stream.insert(stream.end(), 10, 0x55);
  const Bytes more = frame(0xFFFB9000, 417);
  stream.insert(stream.end(), more.begin(), more.end());
  for (uint8_t byte : stream) send_byte(byte);
  const Summary summary = sim::summary();
  EXPECT_EQ(summary.frames, 5u);
  EXPECT_EQ(summary.sync_losses, 1u);
  EXPECT_EQ(summary.bytes_received, stream.size());
}

TEST_F(BoardStream, ByteIntoAFullBufferIsAnOverrunAndIsNotCaptured) {
  Settings settings;
  settings.sim.pace = Pace::virtual_clock;
  settings.sim.buffer = 8;
  settings.sim.capture = capture_file("overrun.bin");
  start(settings);
  Bytes sent;
  for (int i = 0; i < 40; ++i) sent.push_back(static_cast<uint8_t>(i));
  for (uint8_t byte : sent) send_byte(byte);  // no waiting for the request
  sim::flush_capture();
  const Summary summary = sim::summary();
  const Bytes got = captured();
  EXPECT_GT(summary.overruns, 0u);
  EXPECT_EQ(summary.bytes_received + summary.overruns, sent.size());
  ASSERT_EQ(got.size(), summary.bytes_received);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), Bytes(sent.begin(), sent.begin() + 8));
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) &&
              std::adjacent_find(got.begin(), got.end()) == got.end())
      << "the captured bytes are the received ones in order";
}

TEST_F(BoardStream, CaptureFollowsTheStreamWithoutBeingAskedToFlush) {
  Settings settings = support::instant_machine();
  settings.sim.capture = capture_file("follow.bin");
  start(settings);
  Bytes bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  for (uint8_t byte : bytes) send_byte(byte);
  ASSERT_TRUE(support::within_wall(
      kRealtimeBound, [&] { return captured().size() >= bytes.size(); },
      std::chrono::milliseconds(10)))
      << "the capture file to hold all " << bytes.size() << " bytes; it holds "
      << captured().size();
  EXPECT_EQ(captured(), bytes);
}

TEST_F(BoardStream, RequestModesFromTheSettings) {
  Settings settings;
  settings.sim.pace = Pace::virtual_clock;
  settings.sim.request = RequestMode::held_low;
  start(settings);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(send_byte_and_poll(0x11));
  EXPECT_EQ(sim::summary().bytes_received, 5u);
  EXPECT_EQ(sim::summary().request_drops, 0u);

  settings.sim.request = RequestMode::drop_after;
  settings.sim.drop_after_bytes = 3;
  start(settings);
  EXPECT_TRUE(status() & kRequest);
  EXPECT_TRUE(send_byte_and_poll(0x11));
  EXPECT_TRUE(send_byte_and_poll(0x22));
  EXPECT_FALSE(send_byte_and_poll(0x33));
  idle_us(2000);  // the buffer empties, the request stays down
  EXPECT_FALSE(status() & kRequest);
  EXPECT_EQ(sim::summary().buffered, 0u);
  EXPECT_EQ(sim::summary().request_drops, 1u);
}

TEST_F(BoardStream, StartOrStopDropsAPartialByteAndBusTrafficIsNoStreamData) {
  Settings settings = support::instant_machine();
  settings.sim.capture = capture_file("partial.bin");
  start(settings);
  write(0xFF);
  send_bit(1);
  send_bit(0);
  send_bit(1);
  write(0xFF);  // the clock rises: a fourth bit
  write(0xFD);  // data falls while the clock is high: start
  write(0xFC);
  send_byte(0x12);  // a bus byte to some other address
  write(0xFD);
  write(0xFF);  // data rises while the clock is high: stop
  write(0xFD);  // a start and a stop with no stream bit between them
  write(0xFF);
  write(0xFE);
  send_byte(0x5A);
  sim::flush_capture();
  EXPECT_EQ(captured(), Bytes{0x5A});
  EXPECT_EQ(sim::summary().partial_bytes, 1u);
  EXPECT_EQ(sim::summary().bus_not_acked, 1u);
}

TEST_F(BoardStream, StatusShowsTheDataLineAndTheRequest) {
  start(Pace::virtual_clock);
  EXPECT_EQ(support::traced([this] {
              write(0xFF);
              status();
              write(0xFC);
              status();
            }),
            (TraceLines{"W 0378 FF", "R 0379 DF", "W 0378 FC", "R 0379 D7"}));

  Settings settings;
  settings.sim.pace = Pace::virtual_clock;
  settings.sim.inverted = true;
  start(settings);
  EXPECT_EQ(support::traced([] {
              port_write(kData, 0xFC);  // both lines high behind the inverting interface
              status();
              port_write(kData, 0xFF);
              status();
            }),
            (TraceLines{"W 0378 FC", "R 0379 D7", "W 0378 FF", "R 0379 DF"}));
  EXPECT_EQ(status() & kReadBack, kReadBack) << "a low line reads 1 behind the inverter";
}

}  // namespace
}  // namespace pcport
