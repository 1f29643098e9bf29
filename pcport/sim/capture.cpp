#include "capture.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "fail.h"
#include "pcport/printable.h"

namespace pcport::sim {
namespace {

constexpr auto kFlushPeriod = std::chrono::milliseconds(50);

}  // namespace

Capture::Capture(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
  if (file_ == nullptr) {
    fail(cannot_open("PCPORT_CAPTURE", path, "writing"));
  }
  flusher_ = std::thread([this] { run_flusher(); });
}

Capture::~Capture() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_changed_.notify_one();
  flusher_.join();
  flush();
  std::fclose(file_);
}

void Capture::flush() {
  std::lock_guard file_lock(file_mutex_);
  {
    std::lock_guard lock(pending_mutex_);
    writing_.swap(pending_);
  }
  if (broken_) writing_.clear();
  if (writing_.empty()) return;
  const bool whole = std::fwrite(writing_.data(), 1, writing_.size(), file_) == writing_.size();
  writing_.clear();
  if (!whole || std::fflush(file_) != 0) {
    // The flusher thread cannot stop the program, so the capture ends here, loudly.
    broken_ = true;
    std::fprintf(stderr,
                 "pcport: PCPORT_CAPTURE: writing the capture file \"%s\" failed (%s); the "
                 "capture stops here: free space on its disk or name another file\n",
                 printable(path_).c_str(), std::strerror(errno));
  }
}

void Capture::run_flusher() {
  std::unique_lock lock(stop_mutex_);
  while (!stop_changed_.wait_for(lock, kFlushPeriod, [this] { return stopping_; })) {
    lock.unlock();
    flush();
    lock.lock();
  }
}

}  // namespace pcport::sim
