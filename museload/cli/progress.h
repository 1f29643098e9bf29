// How far a job has got, on one line. On a terminal the line is redrawn in place, at most ten
// times a second and once at the end, cut to the terminal's width in columns (a line too
// narrow for the bar or the counts keeps the percentage); otherwise the line is written
// once, when the job ends.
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

  Progress(Io& io, std::string name, int64_t total, Style style);

  void update(int64_t done);
  // The last drawing: the line as it ends, then a new line.
  void finish(int64_t done);

 private:
  // The line for `done`, in at most `width` columns (0: no limit).
  std::string line(int64_t done, double seconds, size_t width) const;
  double seconds() const;

  Io& io_;
  const std::string name_;
  const int64_t total_;
  const Style style_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_at_{};
  size_t drawn_width_ = 0;  // columns of the last drawing
};

// Columns a terminal gives `text` (UTF-8): two for a wide character (CJK), none for a
// combining one.
size_t display_width(const std::string& text);

// `text` cut in the middle to at most `width` columns, "..." where it was cut, never inside a
// character.
std::string fit_middle(const std::string& text, size_t width);

// A file's name in at most `width` columns: its folders are cut first, so that its own name
// stays whole while it fits; then that name is cut in its middle.
std::string fit_name(const std::string& path, size_t width);

}  // namespace museload::cli
