// The sound module: the board's played bytes decoded by libmpg123 on a thread of its own.
#include <mpg123.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sound_module.h"
#include "sound_output.h"

namespace pcport::sim {
namespace {

// Small enough that a listener hears the board's pace (64 bytes last 4 ms at 128 kbit/s
// and 64 ms at 8 kbit/s), large enough that the stream path rarely takes the lock.
constexpr size_t kHandOver = 64;
// The decoding is woken for this many chunks, or sooner by pass_on(): the board at realtime
// pace passes on what played every 20 ms or less, so the decoding wakes some 50 times a
// second while the board plays, whatever the bit rate.
constexpr size_t kChunksPerWake = 8;
constexpr int kSilent = 96;

// The decoder is pinned, so that the same stream gives the same samples on every CPU.
mpg123_handle* new_decoder() {
  mpg123_handle* mh = mpg123_new("generic", nullptr);
  if (mh == nullptr) return nullptr;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }
  mpg123_open_feed(mh);
  return mh;
}

double factor(uint8_t attenuation) {
  return attenuation >= kSilent ? 0.0 : std::exp2(-attenuation / 6.0);
}

class DecodingSound : public Sound {
 public:
  explicit DecodingSound(std::unique_ptr<SoundOutput> output)
      : output_(std::move(output)), decoder_(new_decoder()), thread_([this] { run(); }) {}

  ~DecodingSound() override {
    finish(false);
    if (decoder_ != nullptr) mpg123_delete(decoder_);
  }

  void hear(const uint8_t* bytes, size_t count, Level level) override {
    if (!(level == staged_.level)) {
      hand_over(false);
      staged_.level = level;
    }
    staged_.bytes.insert(staged_.bytes.end(), bytes, bytes + count);
    if (staged_.bytes.size() >= kHandOver) hand_over(false);
  }

  void pass_on() override { hand_over(true); }

  // A cut drops what waits to be decoded: behind a sound server that buffers seconds, that
  // can be seconds of sound, each written at the pace the server plays.
  bool finish(bool cut) override {
    if (!thread_.joinable()) return finished_;
    hand_over(true);
    cut_ = cut;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    finished_ = output_->finish(cut);
    return finished_;
  }

 private:
  struct Chunk {
    std::vector<uint8_t> bytes;
    Level level;
  };

  void hand_over(bool wake_now) {
    bool wake = wake_now;
    {
      std::lock_guard lock(mutex_);
      if (!staged_.bytes.empty()) queue_.push_back({std::move(staged_.bytes), staged_.level});
      wake = !queue_.empty() && (wake || queue_.size() >= kChunksPerWake);
    }
    staged_.bytes.clear();
    if (wake) wake_.notify_one();
  }

  void run() {
    std::vector<Chunk> work;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // Asleep until there is something to decode: a board with nothing to play costs nothing.
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        work.swap(queue_);
        if (work.empty() && stopping_) return;
      }
      for (const Chunk& chunk : work) {
        if (cut_) return;
        decode(chunk);
      }
      work.clear();
    }
  }

  // Frame by frame, as libmpg123 completes them; what it cannot decode it skips.
  void decode(const Chunk& chunk) {
    if (decoder_ == nullptr) return;
    mpg123_feed(decoder_, chunk.bytes.data(), chunk.bytes.size());
    for (;;) {
      off_t frame = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int result = mpg123_decode_frame(decoder_, &frame, &audio, &bytes);
      if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int encoding = 0;
        mpg123_getformat(decoder_, &rate, &channels_, &encoding);
        // The output keeps its first format; libmpg123 converts later streams to it.
        if (!output_->started()) {
          mpg123_format_none(decoder_);
          mpg123_format(decoder_, rate, channels_, MPG123_ENC_SIGNED_16);
          output_->start(rate, channels_);
        }
        continue;
      }
      if (result == MPG123_ERR) {
        mpg123_open_feed(decoder_);  // starts over with the next bytes
        return;
      }
      if (result != MPG123_OK) return;  // it needs more
      if (bytes > 0) write(reinterpret_cast<const int16_t*>(audio), bytes / 2, chunk.level);
    }
  }

  // A mono stream is heard at the left side's level.
  void write(const int16_t* samples, size_t count, Level level) {
    const double left = level.muted ? 0.0 : factor(level.left);
    const double right = level.muted ? 0.0 : factor(level.right);
    if (left == 1.0 && right == 1.0) {
      output_->write(samples, count);
      return;
    }
    scaled_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const double f = channels_ == 2 && i % 2 == 1 ? right : left;
      scaled_[i] = static_cast<int16_t>(std::lround(samples[i] * f));
    }
    output_->write(scaled_.data(), count);
  }

  std::unique_ptr<SoundOutput> output_;
  mpg123_handle* decoder_;
  int channels_ = 0;
  std::vector<int16_t> scaled_;
  bool finished_ = false;

  Chunk staged_;  // the board's thread alone

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Chunk> queue_;
  bool stopping_ = false;
  std::atomic<bool> cut_ = false;
  std::thread thread_;
};

}  // namespace
}  // namespace pcport::sim

extern "C" {

__attribute__((visibility("default"))) pcport::sim::Sound* pcport_sound_to_wav(const char* path) {
  return new pcport::sim::DecodingSound(pcport::sim::wav_output(path));
}

__attribute__((visibility("default"))) pcport::sim::Sound* pcport_sound_to_server() {
  return new pcport::sim::DecodingSound(pcport::sim::server_output());
}
}
