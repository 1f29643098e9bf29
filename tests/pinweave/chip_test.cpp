// The decoder chip behind the board, seen through the library's entries alone: what its
// registers report about the stream, and how its control registers start, stop and pace it.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "chip_bus.h"
#include "support/machine.h"
#include "support/wait.h"

namespace pinweave_test {
namespace {

class Chip : public ::testing::Test {
 protected:
  void SetUp() override { start(pcport::Pace::instant); }
  void TearDown() override { pcport::sim::reset(support::instant_machine(0)); }
  void start(pcport::Pace pace, bool cold = false, uint32_t unanswered = 3) {
    pcport::Settings settings = support::instant_machine();
    settings.sim.pace = pace;
    settings.sim.cold = cold;
    settings.sim.cold_unanswered = unanswered;
    pcport::sim::reset(settings);
    ASSERT_EQ(SetPrinterAddress_(1), 1);
  }
  static bool request_bit() { return ReadStatus_() & kRequestBit; }
  // At virtual pace every port access is a microsecond.
  static void idle_us(int us) {
    for (int i = 0; i < us; ++i) ReadStatus_();
  }
  // Sends bytes until the board's request falls (its buffer is full).
  static size_t fill(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size() && request_bit()) {
      sent += static_cast<size_t>(I2CSendByteArray_(
          bytes.data() + sent, static_cast<int32_t>(bytes.size() - sent), kRequestBit, 0x00));
    }
    return sent;
  }
};

TEST_F(Chip, FixedRegistersReadTheirValuesAndIgnoreWrites) {
  EXPECT_EQ(chip_read(IDENT), 0xAC);
  EXPECT_EQ(chip_read(VERSION), 0x01);
  EXPECT_EQ(chip_read(SOFTVERSION), 0x22);
  // Every register that reports: a write is acknowledged and changes nothing.
  const uint8_t reporting[] = {
      VERSION, IDENT,       ERROR_CODE, SYNCSTATUS, HEAD_H,          0x44,
      0x45,    FRAME_CNT_L, 0x68,       0x69,       AVERAGE_BITRATE, SOFTVERSION};
  for (uint8_t index : reporting) {
    const uint8_t before = chip_read(index);
    EXPECT_TRUE(chip_write(index, {static_cast<uint8_t>(before ^ 0x5A)})) << int{index};
    EXPECT_EQ(chip_read(index), before) << int{index};
  }
}

TEST_F(Chip, OtherRegistersKeepWhatIsWrittenAndTheConfigurationAreaCountsItsWrites) {
  const uint8_t plain[] = {0x02, 0x0D, 0x16, 0x20, 0x2A, 0x50, 0x54, 0x61, 0x77, 0x7D, 0xFF};
  for (uint8_t index : plain) {
    EXPECT_TRUE(chip_write(index, {0xC3})) << int{index};
    EXPECT_EQ(chip_read(index), 0xC3) << int{index};
  }
  EXPECT_EQ(pcport::sim::summary().config_writes, 2u) << "0x20 and 0x2A";
  // From 0x28 on: 0x28, 0x29 and 0x2A are in the area, 0x2B is not.
  EXPECT_TRUE(chip_write(0x28, {1, 2, 3, 4}));
  EXPECT_EQ(pcport::sim::summary().config_writes, 5u);
  EXPECT_EQ(chip_read(0x28, 4), (Bytes{1, 2, 3, 4}));
}

struct SampleCase {
  const char* file;
  uint32_t header_bits;  // the fixed part of every frame's header: version, layer, rate, mode
  bool varies;           // the bit rate changes from frame to frame
};

void PrintTo(const SampleCase& c, std::ostream* os) {
  *os << c.file;
}

class ChipSamples : public Chip, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(ChipSamples, HeaderFrameCountAndAverageFollowTheFramesOfTheFile) {
  const SampleCase& c = GetParam();
  const Bytes file = read_bytes(std::string(PINWEAVE_SAMPLES) + "/" + c.file);
  ASSERT_GT(file.size(), 1000u) << c.file;
  const FileFrames frames = frames_of(file);
  ASSERT_GT(frames.count, 50u);
  EXPECT_EQ(std::set<int>(frames.bit_rates.begin(), frames.bit_rates.end()).size() > 1, c.varies);

  EXPECT_EQ(chip_read(SYNCSTATUS), 0x00) << "searching before any data";
  stream_bytes(file);
  EXPECT_EQ(chip_header(), frames.last_header & 0x1FFFFF);
  EXPECT_EQ(chip_header() & 0x1E0CC0, c.header_bits) << "version, layer, sample rate, mode";
  EXPECT_EQ(chip_frame_count(), frames.count);
  EXPECT_EQ(chip_read(AVERAGE_BITRATE), frames.kbit_sum / frames.count / 2);
  EXPECT_EQ(chip_read(SYNCSTATUS), 0x02);
  EXPECT_EQ(chip_read(ERROR_CODE), 0x00);
  EXPECT_EQ(pcport::sim::summary().bad_frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, ChipSamples,
                         ::testing::Values(
                             // MPEG 1 (ID 1) layer III (01), 44.1 kHz (00), mono (11)
                             SampleCase{"Chime-128k.mp3", 0x1A00C0, false},
                             // MPEG 2.5 (ID_ex 0, ID 0) layer III, 8 kHz (10), mono
                             SampleCase{"Hum-8k-Mono.mp3", 0x0208C0, false},
                             SampleCase{"Steps-VBR.mp3", 0x1A00C0, true}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(Chip, SyncIsConfirmedByTheSecondHeaderAndUndecodableBytesCountAsBadFrames) {
  const Bytes file = read_bytes(std::string(PINWEAVE_SAMPLES) + "/Chime-128k.mp3");
  stream_bytes(file.data(), 4);
  EXPECT_EQ(chip_read(SYNCSTATUS), 0x01) << "one header: waiting for the next";
  stream_bytes(file.data() + 4, 2000);
  EXPECT_EQ(chip_read(SYNCSTATUS), 0x02);

  // Random bytes: the board takes them all, finds headers that lead nowhere, and goes on.
  std::mt19937 gen(11);
  Bytes junk(20000);
  for (uint8_t& b : junk) b = static_cast<uint8_t>(gen());
  stream_bytes(junk);
  const pcport::Summary after_junk = pcport::sim::summary();
  EXPECT_EQ(after_junk.bytes_received, 2004u + junk.size());
  EXPECT_GT(after_junk.bad_frames, 1u);
  EXPECT_EQ(after_junk.sync_losses, 1u) << "confirmed sync was lost once";
  EXPECT_EQ(chip_read(ERROR_CODE), 0x01);

  // A frame cut short: the next file starts where its end should be.
  stream_bytes(file.data(), file.size() - 100);
  stream_bytes(file);
  EXPECT_EQ(pcport::sim::summary().bad_frames, after_junk.bad_frames + 1);
  EXPECT_EQ(chip_read(SYNCSTATUS), 0x02) << "the board found the frames again";
}

TEST_F(Chip, SoftResetEmptiesTheBufferAndStartsCountingAnew) {
  start(pcport::Pace::virtual_clock);
  const Bytes file = read_bytes(std::string(PINWEAVE_SAMPLES) + "/Chime-128k.mp3");
  stream_bytes(file.data(), 20000);
  ASSERT_GT(chip_frame_count(), 0u);
  ASSERT_GT(pcport::sim::summary().buffered, 0u);

  EXPECT_TRUE(chip_write(SOFT_RESET, {1}));
  EXPECT_EQ(pcport::sim::summary().buffered, 0u);
  EXPECT_EQ(chip_read(FRAME_CNT_L, 4), (Bytes{0, 0, 0, 0})) << "count and average";
  EXPECT_EQ(chip_read(SYNCSTATUS), 0x00);
  EXPECT_FALSE(request_bit()) << "held in reset";
  EXPECT_TRUE(chip_write(SOFT_RESET, {0}));
  EXPECT_TRUE(request_bit());

  // The reset came in the middle of a frame; the search starts over with the next byte.
  stream_bytes(file);
  idle_us(1'000'000);
  EXPECT_EQ(pcport::sim::summary().buffered, 0u);
  EXPECT_EQ(chip_frame_count(), frames_of(file).count);
  EXPECT_EQ(pcport::sim::summary().bad_frames, 0u);
}

struct StateCase {
  uint8_t run, play, mute;
  bool drains;
};

TEST_F(Chip, OnlyRunAndPlayDrainTheBuffer) {
  const StateCase cases[] = {
      {1, 1, 0, true},   // playing
      {1, 1, 1, true},   // playing silent
      {1, 0, 1, false},  // clock only
      {1, 0, 0, false},  // stopped
      {0, 1, 0, false},  // idle until RUN
  };
  const Bytes file = read_bytes(std::string(PINWEAVE_SAMPLES) + "/Chime-128k.mp3");
  for (const StateCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "RUN " << int{c.run} << " PLAY " << int{c.play} << " MUTE " << int{c.mute});
    start(pcport::Pace::virtual_clock);
    EXPECT_TRUE(chip_write(PLAY, {c.play, c.mute}));
    EXPECT_TRUE(chip_write(RUN, {c.run}));
    const size_t sent = fill(file);
    EXPECT_EQ(pcport::sim::summary().buffered, 512u);
    idle_us(100'000);  // 1.6 KB at 128 kbit/s
    EXPECT_EQ(pcport::sim::summary().buffered < 512, c.drains);
    EXPECT_EQ(request_bit(), c.drains);
    EXPECT_EQ(chip_frame_count() > 0, c.drains);
    if (c.drains) {
      EXPECT_GT(fill(Bytes(file.begin() + static_cast<ptrdiff_t>(sent), file.end())), 100u);
    }
  }
}

struct RequestCase {
  uint8_t enable, polarity;
  bool full;         // the buffer has no room
  bool request_bit;  // status bit 4
};

TEST_F(Chip, TheRequestLineFollowsDataReqEnableAndReqPol) {
  const RequestCase cases[] = {
      {0x04, 0x01, false, true},  {0x04, 0x01, true, false},   // enabled, active high
      {0x04, 0x00, false, false}, {0x04, 0x00, true, true},    // enabled, active low
      {0x05, 0x05, false, true},                               // as drivers write them
      {0x00, 0x01, false, false}, {0x00, 0x00, false, false},  // off: the line stays low
      {0x00, 0x00, true, false},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "DATA_REQ_ENABLE " << int{c.enable} << " REQ_POL "
                                    << int{c.polarity} << " full " << c.full);
    start(pcport::Pace::virtual_clock);
    EXPECT_TRUE(chip_write(PLAY, {0}));  // stopped, so a full buffer stays full
    if (c.full) fill(Bytes(4096, 0x00));
    EXPECT_EQ(pcport::sim::summary().buffered, c.full ? 512u : 0u);
    EXPECT_TRUE(chip_write(REQ_POL, {c.polarity}));
    EXPECT_TRUE(chip_write(DATA_REQ_ENABLE, {c.enable}));
    EXPECT_EQ(request_bit(), c.request_bit);
  }
}

TEST_F(Chip, AColdChipAnswersLateAndWaitsToBeSetUp) {
  for (uint32_t unanswered : {0u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << unanswered << " unanswered");
    start(pcport::Pace::instant, true, unanswered);
    EXPECT_FALSE(request_bit());
    // A driver reads IDENT until the chip answers.
    uint32_t tries = 1;
    for (;; ++tries) {
      I2CStart_();
      const bool acked = I2CSendByte_(kChipWrite) == 1;
      I2CStop_();
      if (acked) break;
      ASSERT_LT(tries, 50u);
    }
    EXPECT_EQ(tries, unanswered + 1);
    EXPECT_EQ(chip_read(IDENT), 0xAC);
    EXPECT_EQ(chip_read(RUN), 0x00);
    EXPECT_EQ(chip_read(PLAY), 0x00);
    EXPECT_EQ(chip_read(MUTE), 0x00);

    // Requests enabled, not yet running: the buffer fills and stays full.
    EXPECT_TRUE(chip_write(DATA_REQ_ENABLE, {0x04}));
    EXPECT_TRUE(request_bit());
    fill(Bytes(4096, 0x00));
    EXPECT_EQ(pcport::sim::summary().buffered, 512u);
    EXPECT_TRUE(chip_write(RUN, {1}));
    EXPECT_FALSE(request_bit());
    EXPECT_TRUE(chip_write(PLAY, {1}));
    EXPECT_EQ(pcport::sim::summary().buffered, 0u) << "instant pace plays at once";
    EXPECT_TRUE(request_bit());
  }
}

TEST_F(Chip, EachGapInTheStreamIsOneUnderrunAndAStoppedChipMakesNone) {
  start(pcport::Pace::virtual_clock);
  const Bytes file = read_bytes(std::string(PINWEAVE_SAMPLES) + "/Chime-128k.mp3");
  const auto* next = file.data();
  const auto send = [&next](size_t n) {
    stream_bytes(next, n);
    next += n;
  };
  send(3000);
  idle_us(100'000);  // the buffer of 512 bytes lasts 32 ms
  idle_us(100'000);  // still the same gap
  send(3000);
  EXPECT_EQ(pcport::sim::summary().underruns, 1u);
  idle_us(100'000);
  send(3000);
  EXPECT_EQ(pcport::sim::summary().underruns, 2u);
  // Paused by the set-up (PLAY 0, MUTE 1) and resumed: the buffer never ran dry.
  EXPECT_TRUE(chip_write(PLAY, {0, 1}));
  idle_us(100'000);
  EXPECT_TRUE(chip_write(PLAY, {1, 0}));
  send(3000);
  EXPECT_EQ(pcport::sim::summary().underruns, 2u);
  // A soft reset empties the buffer by itself; nothing ran dry.
  EXPECT_TRUE(chip_write(SOFT_RESET, {1}));
  EXPECT_TRUE(chip_write(SOFT_RESET, {0}));
  send(3000);
  EXPECT_EQ(pcport::sim::summary().underruns, 2u);
}

// A sender that keeps up never lets the buffer run dry; one that stops for longer than the
// buffer lasts makes one underrun, counted when the stream goes on. The clock is the sender's
// own port accesses, so however busy the machine is, the pause is the only gap.
TEST_F(Chip, ASenderThatPausesOnceMakesOneUnderrun) {
  start(pcport::Pace::virtual_clock);
  const Bytes file = read_bytes(std::string(PINWEAVE_SAMPLES) + "/LowTone-64k.mp3");
  stream_bytes(file.data(), 12000);
  EXPECT_EQ(pcport::sim::summary().underruns, 0u);
  idle_us(200'000);  // at 64 kbit/s the buffer of 512 bytes lasts 64 ms
  EXPECT_EQ(pcport::sim::summary().buffered, 0u);
  EXPECT_EQ(pcport::sim::summary().underruns, 0u) << "counted only when more comes";
  stream_bytes(file.data() + 12000, 12000);
  EXPECT_EQ(pcport::sim::summary().underruns, 1u);
  ASSERT_TRUE(support::within_tries(1'000'000, [] {
    ReadStatus_();
    return pcport::sim::summary().buffered == 0;
  })) << "the buffer to play empty";
  EXPECT_EQ(pcport::sim::summary().underruns, 1u) << "the end of the stream is no underrun";
  EXPECT_EQ(pcport::sim::summary().bytes_received, 24000u);
}

}  // namespace
}  // namespace pinweave_test
