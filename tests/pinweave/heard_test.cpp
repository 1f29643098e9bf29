// What the board plays, heard: the WAV file it writes holds libmpg123's decode of what the
// board played, at the level its registers set, and bytes it cannot decode stop nothing; at
// realtime pace it plays on its own clock, and sleeps once it has nothing to play.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "chip_bus.h"
#include "support/files.h"
#include "support/machine.h"
#include "support/wait.h"

namespace pinweave_test {
namespace {

struct Pcm {
  long rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

// libmpg123's decode of a whole file with the decoder the board uses.
Pcm decode(const Bytes& file) {
  Pcm pcm;
  mpg123_handle* mh = mpg123_new("generic", nullptr);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  mpg123_open_feed(mh);
  mpg123_feed(mh, file.data(), file.size());
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int result = mpg123_decode_frame(mh, &frame, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(mh, &pcm.rate, &pcm.channels, &encoding);
      continue;
    }
    if (result != MPG123_OK) break;
    const auto* samples = reinterpret_cast<const int16_t*>(audio);
    pcm.samples.insert(pcm.samples.end(), samples, samples + bytes / 2);
  }
  mpg123_delete(mh);
  return pcm;
}

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// The format and samples of a 16-bit PCM WAV file, chunk by chunk.
Pcm read_wav(const std::string& path) {
  const std::string wav = support::read_file(path);
  Pcm pcm;
  EXPECT_GE(wav.size(), 12u);
  if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) {
    ADD_FAILURE() << path << " is no WAV file";
    return pcm;
  }
  for (size_t at = 12; at + 8 <= wav.size();) {
    const std::string id = wav.substr(at, 4);
    const uint32_t size = le32(wav, at + 4);
    if (id == "fmt ") {
      pcm.channels = static_cast<uint8_t>(wav[at + 10]);
      pcm.rate = le32(wav, at + 12);
      EXPECT_EQ(static_cast<uint8_t>(wav[at + 22]), 16) << "bits per sample";
    } else if (id == "data") {
      const size_t n = std::min<size_t>(size, wav.size() - at - 8) / 2;
      pcm.samples.resize(n);
      if (n > 0) std::memcpy(pcm.samples.data(), wav.data() + at + 8, n * 2);
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

class Heard : public ::testing::Test {
 protected:
  void TearDown() override { pcport::sim::reset(support::instant_machine(0)); }
  void start(pcport::Pace pace) {
    pcport::Settings settings = support::instant_machine();
    settings.sim.pace = pace;
    settings.sim.audio = pcport::Audio::wav;
    settings.sim.audio_file = wav_;
    pcport::sim::reset(settings);
    ASSERT_EQ(SetPrinterAddress_(1), 1);
  }
  // The board is unplugged: it plays out its buffer and its WAV file goes into place.
  Pcm unplug() {
    pcport::sim::reset(support::instant_machine(0));
    return read_wav(wav_);
  }
  static Bytes sample(const char* name) {
    return read_bytes(std::string(PINWEAVE_SAMPLES) + "/" + name);
  }

  support::TempDir dir_;
  const std::string wav_ = dir_.file("heard.wav");
};

struct FileCase {
  const char* file;
  pcport::Pace pace;
};

void PrintTo(const FileCase& c, std::ostream* os) {
  *os << c.file;
}

class HeardFiles : public Heard, public ::testing::WithParamInterface<FileCase> {};

TEST_P(HeardFiles, TheWavFileHoldsTheDecodeOfTheFile) {
  const Bytes file = sample(GetParam().file);
  const Pcm expected = decode(file);
  ASSERT_GT(expected.samples.size(), 10000u);
  start(GetParam().pace);
  stream_bytes(file);
  const Pcm heard = unplug();
  EXPECT_EQ(heard.rate, expected.rate);
  EXPECT_EQ(heard.channels, expected.channels);
  EXPECT_TRUE(heard.samples == expected.samples)
      << heard.samples.size() << " samples heard, " << expected.samples.size() << " decoded";
  EXPECT_EQ(support::read_file(wav_).size() % 2, 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, HeardFiles,
                         ::testing::Values(FileCase{"Chime-128k.mp3", pcport::Pace::virtual_clock},
                                           FileCase{"Hum-8k-Mono.mp3", pcport::Pace::instant},
                                           FileCase{"Steps-VBR.mp3", pcport::Pace::instant},
                                           FileCase{"Fifths-Stereo-160k.mp3",
                                                    pcport::Pace::instant}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           std::erase(name, '-');
                           return name;
                         });

struct LevelCase {
  Bytes attenuation;   // DLA, DLB, DRA, DRB
  double left, right;  // the level each side is heard at
};

TEST_F(Heard, AttenuationLowersEachSideBySixStepsPerHalving) {
  const Bytes file = sample("Fifths-Stereo-160k.mp3");
  const Pcm full = decode(file);
  ASSERT_EQ(full.channels, 2);
  const LevelCase cases[] = {
      {{0, 0, 0, 0}, 1.0, 1.0},
      {{48, 0, 48, 0}, 1.0 / 256, 1.0 / 256},  // half the range: 48 steps, 8 halvings
      {{6, 0, 0, 0}, 0.5, 1.0},                // the left side alone
      {{3, 3, 90, 90}, 0.5, 0.0},              // the two of a side add up; 96 is silence
      {{96, 0, 255, 255}, 0.0, 0.0},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "DLA " << int{c.attenuation[0]} << " DLB " << int{c.attenuation[1]} << " DRA "
                 << int{c.attenuation[2]} << " DRB " << int{c.attenuation[3]});
    start(pcport::Pace::instant);
    ASSERT_TRUE(chip_write(DLA, c.attenuation));
    stream_bytes(file);
    const Pcm heard = unplug();
    ASSERT_EQ(heard.samples.size(), full.samples.size());
    size_t wrong = 0;
    for (size_t i = 0; i < full.samples.size(); ++i) {
      const double level = i % 2 == 0 ? c.left : c.right;
      wrong += std::abs(heard.samples[i] - full.samples[i] * level) > 0.5;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(Heard, MuteSilencesWhatPlaysAndAStoppedChipPlaysNothing) {
  const Bytes file = sample("Chime-128k.mp3");
  const size_t decoded = decode(file).samples.size();
  const struct {
    uint8_t play, mute;
    bool silent;
    size_t samples;
  } cases[] = {
      {1, 0, false, decoded},
      {1, 1, true, decoded},  // decoded and counted, not heard
      {0, 1, true, 0},        // clock only
      {0, 0, true, 0},        // stopped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "PLAY " << int{c.play} << " MUTE " << int{c.mute});
    start(pcport::Pace::instant);
    ASSERT_TRUE(chip_write(PLAY, {c.play, c.mute}));
    stream_bytes(file.data(), std::min<size_t>(file.size(), 512));  // what the buffer holds
    if (c.play) stream_bytes(file.data() + 512, file.size() - 512);
    const Pcm heard = unplug();
    EXPECT_EQ(heard.samples.size(), c.samples);
    const bool silent =
        std::all_of(heard.samples.begin(), heard.samples.end(), [](int16_t s) { return s == 0; });
    EXPECT_EQ(silent, c.silent);
  }
}

TEST_F(Heard, BytesTheDecoderCannotReadStopNeitherTheBoardNorTheSound) {
  const Bytes file = sample("Chime-128k.mp3");
  std::mt19937 gen(5);
  Bytes junk(30000);
  for (uint8_t& b : junk) b = static_cast<uint8_t>(gen());
  start(pcport::Pace::instant);
  stream_bytes(junk);
  stream_bytes(file.data(), file.size() / 2);  // a file cut short
  stream_bytes(file);
  EXPECT_EQ(pcport::sim::summary().bytes_received, junk.size() + file.size() / 2 + file.size());
  EXPECT_GT(pcport::sim::summary().bad_frames, 1u);
  EXPECT_EQ(chip_read(ERROR_CODE), 0x01);
  const Pcm heard = unplug();
  const Pcm whole = decode(file);
  ASSERT_GE(heard.samples.size(), whole.samples.size());
  EXPECT_EQ(heard.rate, whole.rate);
  // The last file was heard to its end (its samples can differ a little from a decode of it
  // alone: the decoder carries state over from the bytes before it).
  EXPECT_TRUE(std::any_of(heard.samples.end() - 10000, heard.samples.end(),
                          [](int16_t s) { return std::abs(s) > 1000; }));
}

// The times the threads of this process other than the calling one have been switched out:
// how often they woke.
long wake_ups_of_other_threads() {
  const std::string self = std::to_string(::gettid());
  long switches = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:")) {
        switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  return switches;
}

// The PC sends the last byte of an 8 kbit/s song and looks at the port no more: the board
// plays the half second its buffer holds by itself, and the WAV file gets the whole song.
// Then the board's threads (its player, the decoding, the capture's flusher) sleep.
TEST_F(Heard, AtRealtimePaceTheBoardPlaysItsTailAloneAndThenSleeps) {
  const Bytes file = sample("Hum-8k-Mono.mp3");
  const Pcm expected = decode(file);
  pcport::Settings settings = support::instant_machine();
  settings.sim.pace = pcport::Pace::realtime;
  settings.sim.audio = pcport::Audio::wav;
  settings.sim.audio_file = wav_;
  settings.sim.capture = dir_.file("capture.mp3");
  pcport::sim::reset(settings);
  ASSERT_EQ(SetPrinterAddress_(1), 1);
  stream_bytes(file);
  ASSERT_TRUE(support::within_wall(
      std::chrono::seconds(30), [] { return pcport::sim::summary().buffered == 0; },
      std::chrono::milliseconds(10)))
      << "the board still holds " << pcport::sim::summary().buffered
      << " bytes 30 s after the last one";

  const long before = wake_ups_of_other_threads();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(wake_ups_of_other_threads() - before, 10) << "wake-ups in one idle second";

  const Pcm heard = unplug();
  EXPECT_EQ(heard.rate, expected.rate);
  EXPECT_TRUE(heard.samples == expected.samples)
      << heard.samples.size() << " samples heard, " << expected.samples.size() << " decoded";
  EXPECT_EQ(support::read_file(settings.sim.capture), std::string(file.begin(), file.end()));
}

}  // namespace
}  // namespace pinweave_test
