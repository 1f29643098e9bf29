// The download engine's surroundings for benchmarks: a main window that shows nothing and a
// Cancel button whose queue stays empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "binding.h"
#include "download.h"

namespace bench {

inline int16_t no_message(museload::Msg*, uint16_t, uint16_t, uint16_t) {
  return 0;
}
inline int16_t nothing_waiting(museload::Msg*, uint16_t, uint16_t, uint16_t, uint16_t) {
  return 0;
}

// Registers the empty queue as the binding's "User" module.
inline void register_empty_queue() {
  museload::register_user_module(no_message, nothing_waiting);
}

struct QuietWindow : museload::DownloadWindow {
  std::string path;  // the file to send
  std::string file_name() const override { return std::filesystem::path(path).filename(); }
  std::string file_path() const override { return path; }
  void set_file_info(const std::string&) override {}
  void set_status(const std::string&, bool) override {}
  void update_bar(float) override {}
  void set_file_button_enabled(bool) override {}
  uint16_t cancel_window() const override { return 1; }
  bool closing() const override { return false; }
  void wait_for_input(std::chrono::milliseconds) override {}
};

}  // namespace bench
