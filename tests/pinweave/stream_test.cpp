// Buffer streaming: the exact writes per byte, the stop test, long buffers, and whole files
// streamed to the board at the pace of its data request.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "pinweave.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/trace.h"
#include "support/wait.h"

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
using support::repeat;
using support::writes_of;

constexpr uint16_t kRequest = 0x10;  // status bit 4: the board wants data

std::vector<uint8_t> random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  const std::string bytes = support::read_file(path);
  return {bytes.begin(), bytes.end()};
}

class StreamOnEmptyPort : public ::testing::Test {
 protected:
  // No board: the status register of 0x378 floats at 0x7F, so every status test is fixed.
  void SetUp() override {
    pcport::sim::reset(instant_machine(0));
    ASSERT_EQ(SetPrinterAddress_(1), 1);
  }
};

TEST_F(StreamOnEmptyPort, SendsA5MostSignificantBitFirstThenReadsStatusOnce) {
  const uint8_t byte = 0xA5;
  trace_begin();
  EXPECT_EQ(I2CSendByteArray_(&byte, 1, 0x10, 0x00), 1);
  const Lines expected = {"W 0378 FE", "W 0378 FF", "W 0378 FE", "W 0378 FC", "W 0378 FD",
                          "W 0378 FC", "W 0378 FE", "W 0378 FF", "W 0378 FE", "W 0378 FC",
                          "W 0378 FD", "W 0378 FC", "W 0378 FC", "W 0378 FD", "W 0378 FC",
                          "W 0378 FE", "W 0378 FF", "W 0378 FE", "W 0378 FC", "W 0378 FD",
                          "W 0378 FC", "W 0378 FE", "W 0378 FF", "W 0378 FE", "R 0379 7F"};
  EXPECT_EQ(trace_take(), expected);
}

TEST_F(StreamOnEmptyPort, LengthBelowTwoSendsExactlyTheFirstByte) {
  const uint8_t bytes[] = {0x00, 0xFF};
  for (int32_t len : {0, 1, -1, INT32_MIN}) {
    trace_begin();
    EXPECT_EQ(I2CSendByteArray_(bytes, len, 0x00, 0x01), 1) << "Len " << len;
    EXPECT_EQ(trace_take(), concat({repeat(kZero, 8), {"R 0379 7F"}})) << "Len " << len;
  }
}

TEST_F(StreamOnEmptyPort, AllOnesAndAllZerosLeaveTheLastBitOnTheDataLine) {
  const std::vector<uint8_t> zeros(3, 0x00), ones(3, 0xFF);
  trace_begin();
  EXPECT_EQ(I2CSendByteArray_(zeros.data(), 3, 0x00, 0x01), 3);
  EXPECT_EQ(writes_of(trace_take()), repeat(kZero, 24));
  trace_begin();
  EXPECT_EQ(I2CSendByteArray_(ones.data(), 3, 0x00, 0x01), 3);
  EXPECT_EQ(writes_of(trace_take()), repeat(kOne, 24));
}

// Status reads 0x7F throughout: bits 3 and 4 are 1.
struct StopCase {
  uint16_t and_mask;
  uint16_t xor_mask;
  int32_t sent;  // of 5 offered
};

TEST_F(StreamOnEmptyPort, StopTestComparesOnlyTheLowByteOfEachMask) {
  const StopCase cases[] = {
      {0x10, 0x00, 5},      // request up: go on
      {0x10, 0x10, 1},      // request up ends the stream
      {0x08, 0x00, 5},      // bit 3 reads 1: go on
      {0x08, 0x08, 1},      //
      {0x00, 0x00, 1},      // always true: one byte per call
      {0x00, 0x01, 5},      // never true
      {0x08, 0x18, 5},      // a bit outside the mask can never match
      {0x0108, 0x0008, 1},  // high bytes ignored
      {0xFF08, 0xFF08, 1},  //
      {0x0010, 0x0110, 1},  //
  };
  const std::vector<uint8_t> bytes(5, 0x5A);
  for (const StopCase& c : cases) {
    trace_begin();
    EXPECT_EQ(I2CSendByteArray_(bytes.data(), 5, c.and_mask, c.xor_mask), c.sent)
        << std::hex << "AndMask " << c.and_mask << " XorMask " << c.xor_mask;
    const Lines trace = trace_take();
    EXPECT_EQ(count_prefix(trace, "W 0378 "), 24u * c.sent);
    EXPECT_EQ(count_prefix(trace, "R 0379 "), static_cast<size_t>(c.sent));
  }
}

TEST(StreamToBoard, EndsAfterTheByteAtWhichTheRequestFalls) {
  for (const auto& [drop_after, sent] : {std::pair{3, 3}, {5, 5}, {1, 1}}) {
    pcport::Settings settings = instant_machine(0x378);
    settings.sim.request = pcport::RequestMode::drop_after;
    settings.sim.drop_after_bytes = static_cast<uint64_t>(drop_after);
    pcport::sim::reset(settings);
    SetPrinterAddress_(1);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    trace_begin();
    EXPECT_EQ(I2CSendByteArray_(bytes, 5, kRequest, 0x00), sent) << "drop after " << drop_after;
    EXPECT_EQ(count_prefix(trace_take(), "W 0378 "), 24u * sent);
    EXPECT_EQ(pcport::sim::summary().bytes_received, static_cast<uint64_t>(sent));
  }
}

TEST(StreamToBoard, DataLineReadBackEndsTheStreamAtTheFirstZeroLowBit) {
  pcport::sim::reset(instant_machine(0x378));
  SetPrinterAddress_(1);
  // Between bus transactions the board leaves the data line to the PC, so status bit 3
  // reads the lowest bit of the byte just sent.
  const uint8_t bytes[] = {0x01, 0x03, 0x02, 0x01, 0x01};
  EXPECT_EQ(I2CSendByteArray_(bytes, 5, 0x08, 0x00), 3);
  const uint8_t more[] = {0x02, 0x00, 0x01, 0x00};
  EXPECT_EQ(I2CSendByteArray_(more, 4, 0x08, 0x08), 3);
}

// Streams `bytes` as the desktop program does: wait for the request, offer 256 bytes at the
// next position, advance by what the board took.
void stream_in_chunks(const std::vector<uint8_t>& bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    ASSERT_TRUE(support::within_wall(std::chrono::minutes(1),
                                     [] { return (ReadStatus_() & kRequest) != 0; }))
        << "the board's request for byte " << pos << " of " << bytes.size();
    const int32_t len = static_cast<int32_t>(std::min<size_t>(256, bytes.size() - pos));
    pos += static_cast<size_t>(I2CSendByteArray_(bytes.data() + pos, len, kRequest, 0x00));
  }
}

class CapturedStream : public ::testing::Test {
 protected:
  void start(pcport::Pace pace, const std::string& name) {
    capture_ = dir_.file(name);
    pcport::Settings settings = instant_machine(0x378);
    settings.sim.pace = pace;
    settings.sim.capture = capture_;
    pcport::sim::reset(settings);
    ASSERT_EQ(SetPrinterAddress_(1), 1);
  }
  std::vector<uint8_t> captured() {
    pcport::sim::flush_capture();
    return read_bytes(capture_);
  }
  void TearDown() override { pcport::sim::reset(instant_machine(0)); }
  support::TempDir dir_;
  std::string capture_;
};

// One call sends the whole buffer: 64 Ki bytes, and more as given, without wrapping at 64 Ki.
TEST_F(CapturedStream, SendsTheWholeBufferInOneCallWithoutWrapping) {
  for (const int32_t size : {65536, 70000}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    start(pcport::Pace::instant, std::to_string(size) + ".bin");
    const std::vector<uint8_t> bytes =
        random_bytes(static_cast<size_t>(size), size == 65536 ? 1 : 2);
    EXPECT_EQ(I2CSendByteArray_(bytes.data(), size, 0x00, 0x01), size);
    EXPECT_EQ(captured(), bytes);
  }
}

TEST_F(CapturedStream, Mp3FileArrivesWholeAtTheBoardsPace) {
  start(pcport::Pace::virtual_clock, "mp3.bin");
  const std::vector<uint8_t> file = read_bytes(PINWEAVE_SAMPLE_MP3);
  ASSERT_GT(file.size(), 10000u) << "sample missing: " << PINWEAVE_SAMPLE_MP3;
  stream_in_chunks(file);
  EXPECT_EQ(captured(), file);
  const pcport::Summary summary = pcport::sim::summary();
  EXPECT_EQ(summary.overruns, 0u);
  EXPECT_GT(summary.request_drops, 20u);
  EXPECT_GT(summary.frames, 0u);
}

TEST_F(CapturedStream, OneMegabyteArrivesWholeAtVirtualPace) {
  start(pcport::Pace::virtual_clock, "1m.bin");
  const std::vector<uint8_t> bytes = random_bytes(1 << 20, 3);
  stream_in_chunks(bytes);
  EXPECT_EQ(captured(), bytes);
  EXPECT_EQ(pcport::sim::summary().overruns, 0u);
}

}  // namespace
}  // namespace pinweave_test
