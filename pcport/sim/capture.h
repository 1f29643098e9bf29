// The capture file of the received stream, kept current while it grows so that another
// process can follow it: a flusher thread writes what has arrived every 50 ms, and sleeps
// while nothing arrives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/output.h"

namespace pcport::sim {

class Capture {
 public:
  // Writes to `file`, opened by the start that made the board.
  explicit Capture(std::unique_ptr<output::File> file);
  ~Capture();  // writes what is left and closes the file
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  void add(uint8_t byte) {
    std::lock_guard lock(pending_mutex_);
    pending_.push_back(byte);
    if (flusher_asleep_) {
      flusher_asleep_ = false;
      changed_.notify_one();
    }
  }
  void flush();

 private:
  void run_flusher();
  void tell_failure();  // once, and the capture stops

  std::unique_ptr<output::File> file_;
  std::mutex pending_mutex_;  // also for the flusher's two flags
  std::vector<uint8_t> pending_;
  std::condition_variable changed_;
  bool flusher_asleep_ = false;  // until a byte arrives
  bool stopping_ = false;
  std::mutex file_mutex_;  // keeps flushes in arrival order
  std::vector<uint8_t> writing_;
  std::thread flusher_;
};

}  // namespace pcport::sim
