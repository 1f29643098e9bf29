// How far a job has got, on one line. On a terminal the line is redrawn in place, at most ten
// times a second and once at the end; otherwise a plain line is written at each tenth.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "cli.h"

namespace museload::cli {

class Progress {
 public:
  enum class Style {
    bytes,  // "NAME  4096/129148 bytes   3%  15.9 kB/s  0:07 left"
    bar,    // "NAME | ####      |  40% 0.21s"
  };

  // `unit` names what is counted in the plain lines: "bytes", "pairs".
  Progress(Io& io, std::string name, int64_t total, Style style, std::string unit);

  void update(int64_t done);
  // The last drawing: the line as it ends, then a new line.
  void finish(int64_t done);

 private:
  std::string line(int64_t done, double seconds) const;
  void draw(const std::string& text);

  Io& io_;
  const std::string name_;
  const int64_t total_;
  const Style style_;
  const std::string unit_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_at_{};
  int tenths_shown_ = -1;
  size_t drawn_width_ = 0;
};

}  // namespace museload::cli
