#include "progress.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

namespace museload::cli {

namespace {

constexpr size_t kBarWidth = 50;
constexpr size_t kLeastBar = 10;
constexpr size_t kLeastName = 12;  // a name keeps this much before the line drops its details
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr const char* kEraseToEnd = "\x1b[K";
constexpr const char* kCut = "...";
constexpr size_t kCutWidth = 3;

int percent(int64_t done, int64_t total) {
  return total == 0 ? 100 : static_cast<int>(static_cast<__int128>(done) * 100 / total);
}

std::string minutes(double seconds) {
  const auto whole = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// One character of UTF-8 text: where it ends and how many columns a terminal gives it.
struct Glyph {
  size_t end;
  size_t columns;
};

// The terminal's widths are the UTF-8 locale's, whatever locale the program runs in; a byte
// that is no UTF-8 and a character without a width of its own count one column.
Glyph glyph_at(const std::string& text, size_t at) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  const locale_t before = utf8 ? uselocale(utf8) : nullptr;
  mbstate_t state{};
  wchar_t wide = 0;
  const size_t length = mbrtowc(&wide, text.data() + at, text.size() - at, &state);
  const bool decoded = length != 0 && length <= text.size() - at;
  const int columns = decoded ? wcwidth(wide) : 1;
  if (before) uselocale(before);
  return {at + (decoded ? length : 1), static_cast<size_t>(std::max(columns, 0))};
}

// The text's first characters that fill at most `columns`, as a byte count.
size_t head_bytes(const std::string& text, size_t columns) {
  size_t at = 0, used = 0;
  while (at < text.size()) {
    const Glyph g = glyph_at(text, at);
    if (used + g.columns > columns) break;
    used += g.columns;
    at = g.end;
  }
  return at;
}

// Where the text's last characters that fill at most `columns` begin.
size_t tail_start(const std::string& text, size_t columns) {
  std::vector<Glyph> glyphs;
  for (size_t at = 0; at < text.size(); at = glyphs.back().end)
    glyphs.push_back(glyph_at(text, at));
  size_t used = 0, start = text.size();
  for (size_t i = glyphs.size(); i-- > 0;) {
    if (used + glyphs[i].columns > columns) break;
    used += glyphs[i].columns;
    start = i == 0 ? 0 : glyphs[i - 1].end;
  }
  return start;
}

// The erase to the end of the line, or on a terminal that has none (TERM=dumb) the blanks
// that cover what the last drawing left.
std::string erase_after(size_t drawn, size_t& last_drawn) {
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  std::string erase =
      dumb ? std::string(last_drawn > drawn ? last_drawn - drawn : 0, ' ') : kEraseToEnd;
  last_drawn = drawn;
  return erase;
}

}  // namespace

size_t display_width(const std::string& text) {
  size_t columns = 0;
  for (size_t at = 0; at < text.size();) {
    const Glyph g = glyph_at(text, at);
    columns += g.columns;
    at = g.end;
  }
  return columns;
}

std::string fit_middle(const std::string& text, size_t width) {
  if (display_width(text) <= width) return text;
  if (width <= kCutWidth) return text.substr(0, head_bytes(text, width));
  const size_t keep = width - kCutWidth, head = (keep + 1) / 2, tail = keep - head;
  return text.substr(0, head_bytes(text, head)) + kCut + text.substr(tail_start(text, tail));
}

std::string fit_name(const std::string& path, size_t width) {
  if (display_width(path) <= width) return path;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return fit_middle(path, width);
  const std::string base = path.substr(slash + 1);
  const size_t base_width = display_width(base);
  // The folders give way first, down to ".../"; then the name's own middle.
  if (base_width + kCutWidth + 1 > width) return fit_middle(base, width);
  const size_t folder_room = width - base_width - 1;
  const std::string folders = path.substr(0, slash);
  return (folder_room == kCutWidth ? kCut : fit_middle(folders, folder_room)) + "/" + base;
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
  const size_t name_width = display_width(name_);
  const size_t least_name = std::min(name_width, kLeastName);
  std::snprintf(text, sizeof text, "%d%%", pct);
  const std::string alone = text;  // what a line too narrow for anything else keeps
  if (style_ == Style::bar) {
    std::snprintf(text, sizeof text, "| %3d%% %.2fs", pct, seconds);
    const std::string tail = text;  // after the bar's marks
    const size_t around = 3 + 1 + tail.size();
    if (width && least_name + around + kLeastBar > room) {
      // No room for the bar: the name, if it fits whole, and the percentage.
      const std::string short_line = name_ + " " + alone;
      return display_width(short_line) <= room ? short_line : alone.substr(0, room);
    }
    const size_t bar = width ? std::min(room - least_name - around, kBarWidth) : kBarWidth;
    const size_t marks = static_cast<size_t>(pct) * bar / 100;
    const std::string drawn =
        " | " + std::string(marks, '#') + std::string(bar - marks, ' ') + " " + tail;
    return fit_name(name_, width ? room - drawn.size() : SIZE_MAX) + drawn;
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
  if (width && name_width > kLeastName && tail.size() + kLeastName > room) {
    std::snprintf(text, sizeof text, " %3d%% %s", pct, when.c_str());
    tail = text;
  }
  tail.erase(tail.find_last_not_of(' ') + 1);
  if (width && least_name + tail.size() > room) return alone.substr(0, room);
  return fit_name(name_, width ? room - tail.size() : SIZE_MAX) + tail;
}

void Progress::update(int64_t done) {
  if (!io_.terminal) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - drawn_at_ < kRedraw) return;
  drawn_at_ = now;
  // One column is left free: a line that fills the last one wraps on some terminals.
  const int columns = io_.columns ? io_.columns() : 0;
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  const std::string drawn = line(done, seconds(), width);
  io_.out << '\r' << drawn << erase_after(display_width(drawn), drawn_width_) << std::flush;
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
