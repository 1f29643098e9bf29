// What the board plays, heard: the bytes in the board's input buffer are kept a second time
// until they play, then handed to the sound module at the level the chip sets; at the end
// the sound is finished and a WAV file goes into place whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board_files.h"
#include "chip.h"
#include "pcport/settings.h"
#include "sound_module.h"

namespace pcport::sim {

class BoardSound {
 public:
  // The sound output the settings and files ask for, or nothing when the board is not heard.
  static std::unique_ptr<BoardSound> open(const SimSettings& settings, BoardFiles& files);
  BoardSound(const BoardSound&) = delete;
  BoardSound& operator=(const BoardSound&) = delete;

  // A byte entered the buffer.
  void keep(uint8_t byte) {
    size_t tail = head_ + count_;
    if (tail >= ring_.size()) tail -= ring_.size();
    ring_[tail] = byte;
    ++count_;
  }
  // The oldest `n` buffered bytes played at `level`: they are heard.
  void played(uint64_t n, Level level);
  // The buffer holds `buffered` bytes now: the older ones left it without playing.
  void buffer_holds(size_t buffered) { forget(count_ - buffered); }
  // The buffer has played empty: what was heard goes on to the decoding without waiting for
  // more.
  void pass_on() { sound_->pass_on(); }

  // Decodes and writes out everything heard; a WAV file goes into place whole, or the old one
  // stays and the failure is told. With `cut` what the sound server holds is dropped.
  void finish(bool cut);

 private:
  // Sound goes to `sound`; a WAV file is written at `writing` for `file`.
  BoardSound(std::unique_ptr<Sound> sound, std::unique_ptr<output::File> file, std::string writing,
             size_t buffer);

  void forget(size_t n) {
    head_ = (head_ + n) % ring_.size();
    count_ -= n;
  }

  std::unique_ptr<Sound> sound_;
  std::unique_ptr<output::File> file_;  // the WAV file, checked at start; none for the server
  std::string writing_;                 // where the WAV file is written
  std::vector<uint8_t> ring_;           // the buffered bytes
  size_t head_ = 0;
  size_t count_ = 0;
};

}  // namespace pcport::sim
