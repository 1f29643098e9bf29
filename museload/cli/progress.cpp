#include "progress.h"

#include <cstdio>
#include <ostream>

namespace museload::cli {

namespace {

constexpr int kBarWidth = 50;
constexpr auto kRedraw = std::chrono::milliseconds(100);

int percent(int64_t done, int64_t total) {
  return total == 0 ? 100 : static_cast<int>(static_cast<__int128>(done) * 100 / total);
}

std::string minutes(double seconds) {
  const auto whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

Progress::Progress(Io& io, std::string name, int64_t total, Style style, std::string unit)
    : io_(io), name_(std::move(name)), total_(total), style_(style), unit_(std::move(unit)) {}

std::string Progress::line(int64_t done, double seconds) const {
  char text[160];
  const int pct = percent(done, total_);
  if (style_ == Style::bar) {
    const int marks = pct * kBarWidth / 100;
    std::snprintf(text, sizeof text, "%s | %s%s | %3d%% %.2fs", name_.c_str(),
                  std::string(static_cast<size_t>(marks), '#').c_str(),
                  std::string(static_cast<size_t>(kBarWidth - marks), ' ').c_str(), pct, seconds);
    return text;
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
  return name_ + text;
}

// Pads over what the last drawing left longer, so no old characters remain.
void Progress::draw(const std::string& text) {
  io_.out << '\r' << text;
  if (text.size() < drawn_width_) io_.out << std::string(drawn_width_ - text.size(), ' ');
  io_.out << std::flush;
  drawn_width_ = text.size();
}

void Progress::update(int64_t done) {
  const auto now = std::chrono::steady_clock::now();
  if (io_.terminal) {
    if (now - drawn_at_ < kRedraw) return;
    drawn_at_ = now;
    draw(line(done, std::chrono::duration<double>(now - start_).count()));
    return;
  }
  const int tenths = percent(done, total_) / 10;
  if (tenths == tenths_shown_) return;
  tenths_shown_ = tenths;
  io_.out << name_ << ": " << done << " of " << total_ << " " << unit_ << " (" << tenths * 10
          << "%)\n"
          << std::flush;
}

void Progress::finish(int64_t done) {
  if (!io_.terminal) {
    update(done);
    return;
  }
  draw(
      line(done, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count()));
  io_.out << '\n' << std::flush;
}

}  // namespace museload::cli
