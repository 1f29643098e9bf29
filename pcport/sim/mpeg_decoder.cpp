#include "mpeg_decoder.h"

#include <algorithm>

#include "mpeg_header.h"

namespace pcport::sim {
namespace {

constexpr uint32_t kPlainRate = 128000;  // bits per second of data that has no frame headers
constexpr uint64_t kPsPerUs = 1'000'000;
constexpr uint64_t kBitPsPerSecond = 8'000'000'000'000;  // one byte's time times its bit rate

}  // namespace

void Decoder::receive(uint8_t byte) {
  ++buffered_;
  if (frame_left_ > 0) {
    --frame_left_;
    classify(1, frame_rate_, false);
    return;
  }
  window_ = window_ << 8 | byte;
  ++window_bytes_;
  ++pending_;
  if (window_bytes_ == 4) look_for_header();
}

// assert: the window holds four bytes, at a frame boundary or while out of sync
void Decoder::look_for_header() {
  if (auto frame = parse_frame_header(window_)) {
    // The frame's first byte may have played already while its header was incomplete.
    if (pending_ == window_bytes_) {
      classify(pending_, frame->bit_rate, true, window_);
    } else {
      frame_plays(window_, frame->bit_rate);
      classify(pending_, frame->bit_rate, false);
    }
    pending_ = 0;
    window_bytes_ = 0;
    frame_left_ = frame->bytes - 4;
    frame_rate_ = frame->bit_rate;
    sync_ = sync_ == Sync::searching ? Sync::waiting : Sync::synchronised;
    return;
  }
  // The bytes after a frame are no header: the frame was cut short, or was no frame at all.
  if (sync_ != Sync::searching) {
    ++bad_frames_;
    had_bad_frame_ = true;
  }
  if (sync_ == Sync::synchronised) ++sync_losses_;
  sync_ = Sync::searching;
  if (pending_ == window_bytes_) {
    --pending_;
    classify(1, kPlainRate, false);
  }
  --window_bytes_;
}

void Decoder::classify(uint64_t count, uint32_t bit_rate, bool starts_frame, uint32_t header) {
  if (count == 0) return;
  if (!starts_frame && !no_runs() && newest_run().bit_rate == bit_rate) {
    newest_run().count += count;
    return;
  }
  ++run_count_;
  newest_run() = {count, bit_rate, starts_frame, header};
}

void Decoder::frame_plays(uint32_t header, uint32_t bit_rate) {
  ++frames_;
  ++frame_count_;
  kbit_sum_ += bit_rate / 1000;
  playing_header_ = header;
}

void Decoder::take(uint64_t count) {
  buffered_ -= count;
  while (count > 0 && !no_runs()) {
    Run& head = oldest_run();
    if (head.starts_frame) {
      frame_plays(head.header, head.bit_rate);
      head.starts_frame = false;
    }
    const uint64_t n = std::min(count, head.count);
    head.count -= n;
    count -= n;
    if (head.count == 0) {
      if (++run_head_ == runs_.size()) run_head_ = 0;
      --run_count_;
    }
  }
  pending_ -= count;
}

uint64_t Decoder::play_until(uint64_t now_us) {
  const uint64_t now = now_us * kPsPerUs;
  uint64_t played = 0;
  while (buffered_ > 0 && played_to_ps_ < now) {
    // Bytes whose frame is not yet known play at the rate of the stream so far.
    const bool known = !no_runs();
    const uint32_t rate = known                      ? oldest_run().bit_rate
                          : sync_ != Sync::searching ? frame_rate_
                                                     : kPlainRate;
    const uint64_t byte_ps = kBitPsPerSecond / rate;
    const uint64_t due = (now - played_to_ps_) / byte_ps;
    if (due == 0) break;
    const uint64_t n = std::min(due, known ? oldest_run().count : pending_);
    take(n);
    played += n;
    played_to_ps_ += n * byte_ps;
  }
  // An empty buffer idles: the next byte starts playing when it arrives.
  if (buffered_ == 0) played_to_ps_ = std::max(played_to_ps_, now);
  return played;
}

uint64_t Decoder::played_down_to_us(uint64_t level) const {
  uint64_t left = buffered_ > level ? buffered_ - level : 0;
  uint64_t at_ps = played_to_ps_;
  for (size_t i = 0; i < run_count_ && left > 0; ++i) {
    const size_t slot = run_head_ + i;
    const Run& run = runs_[slot < runs_.size() ? slot : slot - runs_.size()];
    const uint64_t n = std::min(left, run.count);
    at_ps += n * (kBitPsPerSecond / run.bit_rate);
    left -= n;
  }
  // What is left sits behind every run and plays at the rate of the stream so far.
  at_ps += left * (kBitPsPerSecond / (sync_ != Sync::searching ? frame_rate_ : kPlainRate));
  return (at_ps + kPsPerUs - 1) / kPsPerUs;
}

uint64_t Decoder::play_all() {
  const uint64_t played = buffered_;
  take(buffered_);
  return played;
}

void Decoder::hold_until(uint64_t now_us) {
  played_to_ps_ = std::max(played_to_ps_, now_us * kPsPerUs);
}

void Decoder::reset() {
  buffered_ = 0;
  run_head_ = 0;
  run_count_ = 0;
  window_ = 0;
  window_bytes_ = 0;
  pending_ = 0;
  frame_left_ = 0;
  sync_ = Sync::searching;
  restore(0, 0, 0, false);
}

void Decoder::restore(uint32_t header, uint32_t frame_count, uint64_t kbit_sum,
                      bool had_bad_frame) {
  playing_header_ = header;
  frame_count_ = frame_count;
  kbit_sum_ = kbit_sum;
  had_bad_frame_ = had_bad_frame;
}

}  // namespace pcport::sim
