// The decoder behind the board's input buffer: it follows the frame headers of the stream and
// takes the buffered bytes away at the bit rate of the frame they belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcport::sim {

// How far the decoder is in finding the frames: a header found is confirmed by the next one
// where the frame ends. The values are those of the chip's SYNCSTATUS register.
enum class Sync : uint8_t { searching = 0, waiting = 1, synchronised = 2 };

class Decoder {
 public:
  // Every run holds at least one buffered byte, so `capacity` runs always fit.
  explicit Decoder(uint32_t capacity) : capacity_(capacity), runs_(capacity) {}

  bool has_room() const { return buffered_ < capacity_; }
  // A byte enters the buffer; the caller has checked there is room.
  void receive(uint8_t byte);
  // Plays what the time up to `now_us` allows; returns how many bytes played.
  uint64_t play_until(uint64_t now_us);
  // Plays everything buffered at once; returns how many bytes played.
  uint64_t play_all();
  // Lets the time up to `now_us` pass without playing (the decoder is stopped).
  void hold_until(uint64_t now_us);
  // Empties the buffer and starts over: no frames counted, searching for sync.
  void reset();
  // When, playing on with nothing more arriving, the buffer will hold `level` bytes or
  // fewer: microseconds of the clock play_until() is given.
  uint64_t played_down_to_us(uint64_t level) const;

  uint64_t buffered() const { return buffered_; }
  uint64_t frames() const { return frames_; }
  uint64_t sync_losses() const { return sync_losses_; }
  uint64_t bad_frames() const { return bad_frames_; }

  // Since the last reset: what the chip's registers show.
  Sync sync() const { return sync_; }
  uint32_t playing_header() const { return playing_header_; }  // 0 before the first frame
  uint32_t frame_count() const { return frame_count_; }
  uint64_t kbit_sum() const { return kbit_sum_; }  // bit rates of the frames counted, kbit/s
  bool had_bad_frame() const { return had_bad_frame_; }
  // The counts since the last reset, as a saved chip state gives them back.
  void restore(uint32_t header, uint32_t frame_count, uint64_t kbit_sum, bool had_bad_frame);

 private:
  // Buffered bytes that play at one bit rate, oldest first.
  struct Run {
    uint64_t count;
    uint32_t bit_rate;
    bool starts_frame;  // its first byte is a frame header not yet played
    uint32_t header;    // that header, when it starts a frame
  };

  void classify(uint64_t count, uint32_t bit_rate, bool starts_frame, uint32_t header = 0);
  void look_for_header();
  void frame_plays(uint32_t header, uint32_t bit_rate);
  void take(uint64_t count);  // plays `count` bytes from the head of the buffer

  // The runs as a ring over a fixed array, so the stream path never allocates.
  bool no_runs() const { return run_count_ == 0; }
  Run& oldest_run() { return runs_[run_head_]; }
  Run& newest_run() {
    const size_t i = run_head_ + run_count_ - 1;
    return runs_[i < runs_.size() ? i : i - runs_.size()];
  }

  uint32_t capacity_;
  uint64_t buffered_ = 0;
  std::vector<Run> runs_;
  size_t run_head_ = 0;
  size_t run_count_ = 0;

  // The newest bytes, not yet known to start a frame or not. They sit behind all runs.
  uint32_t window_ = 0;
  uint32_t window_bytes_ = 0;
  uint64_t pending_ = 0;  // how many of the window bytes are still buffered

  uint64_t frame_left_ = 0;  // bytes of the current frame still to arrive
  uint32_t frame_rate_ = 0;
  Sync sync_ = Sync::searching;

  uint64_t played_to_ps_ = 0;  // playing is accounted up to this time

  uint64_t frames_ = 0;
  uint64_t sync_losses_ = 0;
  uint64_t bad_frames_ = 0;

  uint32_t playing_header_ = 0;
  uint32_t frame_count_ = 0;
  uint64_t kbit_sum_ = 0;
  bool had_bad_frame_ = false;
};

}  // namespace pcport::sim
