// Where the sound module sends the board's sound: a WAV file, or the desktop's sound server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pcport::sim {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  bool started() const { return started_; }
  // The format of all that follows: samples per second, 1 or 2 channels, 16-bit signed.
  virtual void start(long rate, int channels) = 0;
  virtual void write(const int16_t* samples, size_t count) = 0;
  // Everything is written: the file is complete, the server has played what it holds, or
  // with `cut` has dropped it. False when the output failed.
  virtual bool finish(bool cut) = 0;

 protected:
  bool started_ = false;
};

// A WAV file written by libout123.
std::unique_ptr<SoundOutput> wav_output(const std::string& path);

// The sound server through PulseAudio's simple API. It tells on stderr whether a server
// answered; without one it plays nothing.
std::unique_ptr<SoundOutput> server_output();

}  // namespace pcport::sim
