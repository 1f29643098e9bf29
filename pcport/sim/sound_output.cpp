#include "sound_output.h"

#include <out123.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstdio>

namespace pcport::sim {
namespace {

class WavOutput : public SoundOutput {
 public:
  explicit WavOutput(std::string path) : path_(std::move(path)) {}
  ~WavOutput() override {
    if (out_ != nullptr) out123_del(out_);
  }

  void start(long rate, int channels) override {
    started_ = true;
    out_ = out123_new();
    failed_ = out_ == nullptr || out123_param_int(out_, OUT123_FLAGS, OUT123_QUIET) != 0 ||
              out123_open(out_, "wav", path_.c_str()) != 0 ||
              out123_start(out_, rate, channels, MPG123_ENC_SIGNED_16) != 0;
  }

  void write(const int16_t* samples, size_t count) override {
    if (failed_) return;
    const size_t bytes = count * sizeof *samples;
    failed_ = out123_play(out_, const_cast<int16_t*>(samples), bytes) != bytes;
  }

  // A file that never started is still written: an empty WAV file says nothing played.
  bool finish(bool) override {
    if (!started_) start(44100, 2);
    if (out_ != nullptr) out123_close(out_);
    return !failed_;
  }

 private:
  std::string path_;
  out123_handle* out_ = nullptr;
  bool failed_ = false;
};

class ServerOutput : public SoundOutput {
 public:
  // Connecting at once tells the user at start whether the board will be heard.
  ServerOutput() {
    connect(44100, 2);
    if (stream_ != nullptr) {
      std::fprintf(stderr, "pcport: PCPORT_AUDIO=play: the board plays through the sound server\n");
    } else {
      std::fprintf(stderr,
                   "pcport: PCPORT_AUDIO=play: no sound output, as no sound server answers "
                   "(%s); the board plays silently\n",
                   pa_strerror(error_));
    }
  }
  ~ServerOutput() override {
    if (stream_ != nullptr) pa_simple_free(stream_);
  }

  void start(long rate, int channels) override {
    started_ = true;
    if (stream_ == nullptr || (rate == rate_ && channels == channels_)) return;
    pa_simple_drain(stream_, nullptr);
    pa_simple_free(stream_);
    connect(rate, channels);
  }

  void write(const int16_t* samples, size_t count) override {
    if (stream_ == nullptr) return;
    if (pa_simple_write(stream_, samples, count * sizeof *samples, &error_) < 0) {
      std::fprintf(stderr,
                   "pcport: PCPORT_AUDIO=play: the sound server stopped taking sound (%s); the "
                   "board plays silently\n",
                   pa_strerror(error_));
      pa_simple_free(stream_);
      stream_ = nullptr;
    }
  }

  // Silence for want of a server is no failure: the user was told at start. Playing out
  // what the server holds takes its latency, which can be seconds; a cut takes no time.
  bool finish(bool cut) override {
    if (stream_ == nullptr) return true;
    if (cut) {
      pa_simple_flush(stream_, nullptr);
    } else {
      pa_simple_drain(stream_, nullptr);
    }
    return true;
  }

 private:
  // A short buffer in the server (100 ms), so that a stall of the sender is a gap one hears.
  void connect(long rate, int channels) {
    rate_ = rate;
    channels_ = channels;
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, static_cast<uint32_t>(rate),
                                 static_cast<uint8_t>(channels)};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(rate * channels * 2 / 10);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    stream_ = pa_simple_new(nullptr, "pcport", PA_STREAM_PLAYBACK, nullptr,
                            "simulated decoder board", &spec, nullptr, &attr, &error_);
  }

  pa_simple* stream_ = nullptr;
  int error_ = 0;
  long rate_ = 0;
  int channels_ = 0;
};

}  // namespace

std::unique_ptr<SoundOutput> wav_output(const std::string& path) {
  return std::make_unique<WavOutput>(path);
}

std::unique_ptr<SoundOutput> server_output() {
  return std::make_unique<ServerOutput>();
}

}  // namespace pcport::sim
