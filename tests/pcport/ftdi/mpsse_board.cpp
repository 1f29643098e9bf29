#include "mpsse_board.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "pcport/lpt.h"
#include "sim/board.h"
#include "src/output.h"

namespace pcport_test {
namespace {

using pcport::Pace;
using pcport::Settings;
using pcport::sim::Board;
using pcport::sim::Clock;
using pcport::sim::kNever;

constexpr uint8_t kBadCommand = 0xFA;
constexpr uint32_t kBaseHz = 60'000'000;  // the H chips' master clock
constexpr uint32_t kDivideBy5Hz = 12'000'000;

// Bits of the data shifting commands (0x10 to 0x3F).
constexpr uint8_t kShiftOutFalling = 0x01;  // data out changes on the falling edge
constexpr uint8_t kShiftBits = 0x02;        // a length in bits, not bytes
constexpr uint8_t kShiftInFalling = 0x04;   // data in is sampled on the falling edge
constexpr uint8_t kShiftLsbFirst = 0x08;
constexpr uint8_t kShiftWrite = 0x10;
constexpr uint8_t kShiftRead = 0x20;

Settings on_modelled_clock(Settings settings) {
  if (settings.sim.pace != Pace::instant) settings.sim.pace = Pace::virtual_clock;
  settings.sim.board_port = pcport::kPort378;
  return settings;
}

std::string temporary_capture() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/mpsse_board.XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  close(fd);
  return path;
}

pcport::sim::BoardFiles capture_into(const std::string& path) {
  auto opened = pcport::output::File::open("capture", path, pcport::output::Mode::replace);
  auto* file = std::get_if<std::unique_ptr<pcport::output::File>>(&opened);
  if (file == nullptr) std::abort();
  (*file)->commit();
  pcport::sim::BoardFiles files;
  files.capture = std::move(*file);
  return files;
}

}  // namespace

struct MpsseBoard::Impl {
  Impl(const Settings& settings, MpsseChip chip)
      : chip(chip),
        capture_path(settings.sim.capture.empty() ? temporary_capture() : settings.sim.capture),
        temporary(settings.sim.capture.empty()),
        clock(on_modelled_clock(settings).sim.pace),
        board(std::in_place, on_modelled_clock(settings).sim, clock, capture_into(capture_path)) {}

  ~Impl() {
    board.reset();
    if (temporary) std::remove(capture_path.c_str());
  }

  // --- the pins and the board's lines

  // A released pin floats high (the pull-ups), as does an open-drain pin driving 1.
  bool level_out(uint8_t pin) const { return !(dir & pin) || (value & pin); }
  // The lines as the board sees them: the data register's bits 0 and 1, the rest at 1.
  void drive_board() {
    const uint8_t latch = static_cast<uint8_t>(0xFC | (level_out(kAdbusClock) ? 0x01 : 0) |
                                               (level_out(kAdbusDataOut) ? 0x02 : 0));
    if (latch != last_latch) board->on_data_write(latch);
    last_latch = latch;
  }
  uint8_t board_status() {
    sync_clock();
    return board->status();
  }
  // The pins as 0x81 reads them: an output reads what it drives, except the data pins, which
  // read the data line (the board may pull it low); an unwired input floats high.
  uint8_t pins() {
    const uint8_t status = board_status();
    const bool data = loopback ? level_out(kAdbusDataOut) : (status & pcport::kStatusDataLine);
    uint8_t pins = static_cast<uint8_t>((value & dir) | ~dir);
    pins = static_cast<uint8_t>(pins & ~(kAdbusDataOut | kAdbusDataIn | kAdbusRequest));
    if (status & pcport::kStatusDataLine) pins |= kAdbusDataOut;
    if (data) pins |= kAdbusDataIn;
    if (dir & kAdbusRequest ? (value & kAdbusRequest) : (status & pcport::kStatusRequest))
      pins |= kAdbusRequest;
    return pins;
  }

  // --- modelled time

  void sync_clock() {
    while (clock.now_us() < now_ns / 1000) clock.tick();
  }
  uint32_t hz() const { return (divide_by_5 ? kDivideBy5Hz : kBaseHz) / ((1u + divisor) * 2u); }
  void pass_bit() {
    const uint64_t period_ns = 1'000'000'000ull / hz();
    now_ns += three_phase ? period_ns * 3 / 2 : period_ns;
  }

  // Waits until the request pin reads `high`. False when only the host can end the wait.
  bool wait_request(bool high) {
    const uint64_t from = now_ns;
    for (;;) {
      if (static_cast<bool>(pins() & kAdbusRequest) == high) break;
      const uint64_t rises = board->request_rises_at_us();
      if (!high || rises == kNever) {
        counts.waited_ns += now_ns - from;
        return false;
      }
      now_ns = std::max(now_ns + 1000, rises * 1000);
    }
    counts.waited_ns += now_ns - from;
    return true;
  }

  // --- clocking

  // One clock pulse from the idle level and back, with `bit` on the data out pin; returns the
  // data in pin at the read edge.
  bool pulse(bool bit, uint8_t op) {
    const bool idle_high = value & kAdbusClock;
    const bool first_edge_falls = idle_high;
    const bool out_on_first = ((op & kShiftOutFalling) != 0) == first_edge_falls;
    const bool in_on_first = ((op & kShiftInFalling) != 0) == first_edge_falls;
    auto set_data = [&] {
      if (!(op & kShiftWrite)) return;
      value = static_cast<uint8_t>(bit ? value | kAdbusDataOut : value & ~kAdbusDataOut);
    };
    auto toggle_clock = [&] { value ^= kAdbusClock; };
    bool in = false;
    if (!out_on_first) {
      set_data();
      drive_board();
    }
    toggle_clock();
    if (out_on_first) set_data();
    drive_board();
    if (in_on_first) in = pins() & kAdbusDataIn;
    pass_bit();
    toggle_clock();
    drive_board();
    if (!in_on_first) in = pins() & kAdbusDataIn;
    ++counts.bits_out;
    return in;
  }

  uint8_t shift_byte(uint8_t out, unsigned bits, uint8_t op) {
    uint8_t in = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const bool bit = op & kShiftLsbFirst ? out >> i & 1 : out >> (7 - i) & 1;
      const bool got = pulse(bit, op);
      in = op & kShiftLsbFirst ? static_cast<uint8_t>(in >> 1 | (got ? 0x80 : 0))
                               : static_cast<uint8_t>(in << 1 | (got ? 1 : 0));
    }
    return in;
  }

  // --- the command queue

  // Bytes the command at the head needs in all, or 0 when it is not known yet.
  size_t length_of(uint8_t op) const {
    switch (op) {
      case 0x80:
      case 0x82:
      case 0x86:
      case 0x8F:
        return 3;
      case 0x9E:
        return chip == MpsseChip::ft232h ? 3 : 1;
      case 0x8E:
        return 2;
      default:
        break;
    }
    if (!is_shift(op)) return 1;
    if (op & kShiftBits) return op & kShiftWrite ? 3 : 2;
    if (queue.size() < 3) return 0;
    const size_t len = (queue[1] | queue[2] << 8) + 1u;
    return 3 + (op & kShiftWrite ? len : 0);
  }
  // TMS commands (0x4A and up) are not modelled: answered as unknown.
  static bool is_shift(uint8_t op) {
    return op >= 0x10 && op < 0x40 && (op & (kShiftWrite | kShiftRead));
  }
  void answer(uint8_t byte) { answers.push_back(byte); }
  void bad(uint8_t op) {
    answer(kBadCommand);
    answer(op);
    ++counts.bad_commands;
  }

  void run() {
    while (mpsse && !stuck && !queue.empty()) {
      const uint8_t op = queue[0];
      const size_t need = length_of(op);
      if (need == 0 || queue.size() < need) return;
      if ((op == 0x88 || op == 0x89) && !wait_request(op == 0x88)) {
        stuck = true;
        ++counts.waits;
        queue.pop_front();
        ++counts.commands;
        return;
      }
      if (op == 0x88 || op == 0x89) ++counts.waits;
      command(op);
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(need));
      ++counts.commands;
    }
  }

  void command(uint8_t op) {
    switch (op) {
      case 0x80:
        value = queue[1];
        dir = queue[2];
        drive_board();
        return;
      case 0x81:
        answer(pins());
        return;
      case 0x82:
        high_value = queue[1];
        high_dir = queue[2];
        return;
      case 0x83:
        answer(static_cast<uint8_t>((high_value & high_dir) | ~high_dir));
        return;
      case 0x84:
      case 0x85:
        loopback = op == 0x84;
        return;
      case 0x86:
        divisor = static_cast<uint16_t>(queue[1] | queue[2] << 8);
        return;
      case 0x87:
      case 0x88:
      case 0x89:
      case 0x96:
      case 0x97:
        return;  // answers are read at once in this model; adaptive clocking has no return clock
      case 0x8A:
      case 0x8B:
        divide_by_5 = op == 0x8B;
        return;
      case 0x8C:
      case 0x8D:
        three_phase = op == 0x8C;
        return;
      case 0x8E:
        for (unsigned i = 0; i <= queue[1]; ++i) pulse(false, 0);
        return;
      case 0x8F:
        for (unsigned i = 0; i < (queue[1] | queue[2] << 8) + 1u; ++i) shift_byte(0, 8, 0);
        return;
      case 0x9E:
        // The board's data line is a wired AND already: only whether the chip has it shows.
        if (chip != MpsseChip::ft232h) break;
        return;
      default:
        if (is_shift(op)) return shift(op);
        break;
    }
    bad(op);
  }

  void shift(uint8_t op) {
    if (op & kShiftBits) {
      const unsigned bits = queue[1] + 1u;
      const uint8_t in = shift_byte(op & kShiftWrite ? queue[2] : 0, bits, op);
      if (op & kShiftRead) answer(in);
      return;
    }
    const size_t len = (queue[1] | queue[2] << 8) + 1u;
    for (size_t i = 0; i < len; ++i) {
      const uint8_t in = shift_byte(op & kShiftWrite ? queue[3 + i] : 0, 8, op);
      if (op & kShiftWrite) ++counts.bytes_out;
      if (op & kShiftRead) answer(in);
    }
  }

  const MpsseChip chip;
  const std::string capture_path;
  const bool temporary;
  Clock clock;
  std::optional<Board> board;

  bool mpsse = false;
  bool stuck = false;
  uint8_t value = 0;
  uint8_t dir = 0;
  uint8_t high_value = 0;
  uint8_t high_dir = 0;
  bool loopback = false;
  bool divide_by_5 = true;  // as the chip starts
  bool three_phase = false;
  uint16_t divisor = 0;
  uint8_t last_latch = 0xFF;  // the board starts with both lines high
  uint64_t now_ns = 0;

  std::deque<uint8_t> queue;
  std::deque<uint8_t> answers;
  MpsseCounts counts;
  mutable std::vector<uint8_t> received;
};

MpsseBoard::MpsseBoard(const Settings& board, MpsseChip chip)
    : impl_(std::make_unique<Impl>(board, chip)) {}
MpsseBoard::~MpsseBoard() = default;

void MpsseBoard::set_bitmode(uint8_t mask, uint8_t mode) {
  Impl& a = *impl_;
  a.stuck = false;
  a.mpsse = mode == kBitmodeMpsse;
  if (!a.mpsse) a.queue.clear();  // outside MPSSE the chip sends what it holds as serial data
  a.value = 0;
  a.dir = a.mpsse ? mask : 0;
  a.drive_board();
  a.run();
}

void MpsseBoard::purge() {
  impl_->queue.clear();
  impl_->answers.clear();
}

void MpsseBoard::write(const uint8_t* bytes, size_t len) {
  Impl& a = *impl_;
  if (!a.mpsse) return;
  a.queue.insert(a.queue.end(), bytes, bytes + len);
  a.run();
}

size_t MpsseBoard::read(uint8_t* out, size_t max) {
  auto& answers = impl_->answers;
  const size_t n = std::min(max, answers.size());
  std::copy_n(answers.begin(), n, out);
  answers.erase(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

std::vector<uint8_t> MpsseBoard::read_all() {
  std::vector<uint8_t> all(impl_->answers.size());
  read(all.data(), all.size());
  return all;
}

size_t MpsseBoard::answers_ready() const {
  return impl_->answers.size();
}
size_t MpsseBoard::pending() const {
  return impl_->queue.size();
}
bool MpsseBoard::stuck() const {
  return impl_->stuck;
}

void MpsseBoard::advance_us(uint64_t us) {
  Impl& a = *impl_;
  a.now_ns += us * 1000;
  a.sync_clock();
}

uint64_t MpsseBoard::now_ns() const {
  return impl_->now_ns;
}
uint32_t MpsseBoard::clock_hz() const {
  return impl_->hz();
}
const MpsseCounts& MpsseBoard::counts() const {
  return impl_->counts;
}
pcport::Summary MpsseBoard::summary() const {
  return impl_->board->summary();
}
uint8_t MpsseBoard::board_register(uint8_t index) const {
  return impl_->board->reg(index);
}

const std::vector<uint8_t>& MpsseBoard::received() const {
  impl_->board->flush_capture();
  std::ifstream in(impl_->capture_path, std::ios::binary);
  impl_->received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return impl_->received;
}

}  // namespace pcport_test
