// The capture file of the received stream, kept current while it grows so that another
// process can follow it: a flusher thread writes what has arrived every 50 ms.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pcport::sim {

class Capture {
 public:
  // Creates or empties the file; stops the program with a message when it cannot.
  explicit Capture(const std::string& path);
  ~Capture();  // writes what is left and closes the file
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  void add(uint8_t byte) {
    std::lock_guard lock(pending_mutex_);
    pending_.push_back(byte);
  }
  void flush();

 private:
  void run_flusher();

  std::string path_;
  std::FILE* file_;
  std::mutex pending_mutex_;
  std::vector<uint8_t> pending_;
  std::mutex file_mutex_;  // keeps flushes in arrival order
  std::vector<uint8_t> writing_;
  bool broken_ = false;  // a write failed; later bytes are dropped
  std::mutex stop_mutex_;
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::thread flusher_;
};

}  // namespace pcport::sim
