#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace museload::cli {

namespace {

constexpr size_t kBarWidth = 50;
constexpr size_t kLeastBar = 10;
constexpr size_t kLeastName = 12;  // a name keeps this much before the line drops its details
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr const char* kEraseToEnd = "\x1b[K";
constexpr const char* kCut = "...";

int percent(int64_t done, int64_t total) {
  return total == 0 ? 100 : static_cast<int>(static_cast<__int128>(done) * 100 / total);
}

std::string minutes(double seconds) {
  const auto whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

size_t columns_of(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The byte offset after the first `columns` characters of `text`.
size_t offset_of_column(const std::string& text, size_t columns) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at) {
    if ((text[at] & 0xC0) != 0x80 && seen++ == columns) break;
  }
  return at;
}

}  // namespace

std::string fit_middle(const std::string& text, size_t width) {
  const size_t columns = columns_of(text);
  if (columns <= width) return text;
  if (width <= 3) return text.substr(0, offset_of_column(text, width));
  const size_t keep = width - 3, head = (keep + 1) / 2, tail = keep - head;
  return text.substr(0, offset_of_column(text, head)) + kCut +
         text.substr(offset_of_column(text, columns - tail));
}

Progress::Progress(Io& io, std::string name, int64_t total, Style style)
    : io_(io), name_(std::move(name)), total_(total), style_(style) {}

double Progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::line(int64_t done, double seconds, size_t width) const {
  char text[160];
  const int pct = percent(done, total_);
  const size_t room = width ? width : SIZE_MAX;
  if (style_ == Style::bar) {
    std::snprintf(text, sizeof text, "| %3d%% %.2fs", pct, seconds);
    const std::string tail = text;  // after the bar's marks
    const size_t around = columns_of(name_) + 3 + 1 + tail.size();
    const size_t bar =
        width ? std::clamp(room > around ? room - around : 0, kLeastBar, kBarWidth) : kBarWidth;
    const size_t marks = static_cast<size_t>(pct) * bar / 100;
    const std::string drawn =
        " | " + std::string(marks, '#') + std::string(bar - marks, ' ') + " " + tail;
    const size_t name_room = room > drawn.size() ? room - drawn.size() : 0;
    return fit_middle(fit_middle(name_, name_room) + drawn, room);
  }
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string when;
  if (done == total_)
    when = "in " + minutes(seconds);
  else if (rate > 0)
    when = minutes(static_cast<double>(total_ - done) / rate) + " left";
  std::snprintf(text, sizeof text, "  %lld/%lld bytes %3d%%  %.1f kB/s  %s",
                static_cast<long long>(done), static_cast<long long>(total_), pct, rate / 1000,
                when.c_str());
  std::string tail = text;
  // A narrow terminal keeps the percentage and the time before the counts.
  if (width && columns_of(name_) > kLeastName && tail.size() + kLeastName > room) {
    std::snprintf(text, sizeof text, " %3d%% %s", pct, when.c_str());
    tail = text;
  }
  tail.erase(tail.find_last_not_of(' ') + 1);
  const size_t name_room = room > tail.size() ? room - tail.size() : 0;
  return fit_middle(fit_middle(name_, name_room) + tail, room);
}

void Progress::update(int64_t done) {
  if (!io_.terminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - drawn_at_ < kRedraw) return;
  drawn_at_ = now;
  // One column is left free: a line that fills the last one wraps on some terminals.
  const int columns = io_.columns ? io_.columns() : 0;
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  io_.out << '\r' << line(done, seconds(), width) << kEraseToEnd << std::flush;
}

void Progress::finish(int64_t done) {
  if (io_.terminal) {
    drawn_at_ = {};
    update(done);
  } else {
    io_.out << line(done, seconds(), 0);
  }
  io_.out << '\n' << std::flush;
}

}  // namespace museload::cli
