#include "capture.h"

#include <chrono>

#include "pcport/printable.h"
#include "src/fail.h"

namespace pcport::sim {
namespace {

constexpr auto kFlushPeriod = std::chrono::milliseconds(50);

}  // namespace

Capture::Capture(std::unique_ptr<output::File> file) : file_(std::move(file)) {
  flusher_ = std::thread([this] { run_flusher(); });
}

Capture::~Capture() {
  {
    std::lock_guard lock(pending_mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  flusher_.join();
  flush();
  std::lock_guard file_lock(file_mutex_);
  if (!file_->close()) tell_failure();
}

void Capture::flush() {
  std::lock_guard file_lock(file_mutex_);
  {
    std::lock_guard lock(pending_mutex_);
    writing_.swap(pending_);
  }
  if (writing_.empty()) return;
  const bool written = file_->write(writing_.data(), writing_.size()) && file_->flush();
  writing_.clear();
  // The flusher thread cannot stop the program, so the capture ends here, loudly.
  if (!written) tell_failure();
}

void Capture::tell_failure() {
  file_->tell("PCPORT_CAPTURE: writing the capture file \"" + printable(file_->path()) +
              "\" failed (" + file_->why() +
              "); the capture stops here: " + file_->advice());
}

// The first byte after a quiet time wakes the flusher; what comes in the next period goes
// out with it.
void Capture::run_flusher() {
  std::unique_lock lock(pending_mutex_);
  for (;;) {
    flusher_asleep_ = pending_.empty();
    changed_.wait(lock, [this] { return stopping_ || !flusher_asleep_; });
    if (changed_.wait_for(lock, kFlushPeriod, [this] { return stopping_; })) return;
    lock.unlock();
    flush();
    lock.lock();
  }
}

}  // namespace pcport::sim
