#include "mpsse_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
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
using pcport::sim::Drive;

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

// A data pin moves after the clock edge that moves it, never with it: the board samples the
// level the edge found.
constexpr uint64_t kOutputDelayNs = 5;
// A line let go of rises through the board's 4.7 kOhm pull-up (the README's wiring) into the
// cable's capacitance, up to 200 pF for a ribbon cable: it passes the 70 % high threshold after
// R * C * ln(1 / 0.3).
constexpr uint64_t kPullUpRiseNs = 1132;
// Outside MPSSE the chip is a serial port again: 9600 baud after libftdi1 opened it, one start
// bit, eight data bits (least significant first) and a stop bit on TXD, ADBUS0.
constexpr uint64_t kSerialBitNs = 1'000'000'000 / 9600;
// The chip's buffers each way, and the bulk packets at each speed (with the two modem status
// bytes in every IN packet).
constexpr size_t kFt232hBuffer = 1024;
constexpr size_t kFt2232hBuffer = 4096;
constexpr size_t kHighSpeedPacket = 512;
constexpr size_t kFullSpeedPacket = 64;
constexpr size_t kStatusBytes = 2;

Settings on_modelled_clock(Settings settings) {
  if (settings.sim.pace != Pace::instant) settings.sim.pace = Pace::virtual_clock;
  settings.sim.board_port = pcport::kPort378;
  return settings;
}

std::unique_ptr<pcport::output::File> opened(const char* variable, const std::string& path) {
  auto file = pcport::output::File::open(variable, path, pcport::output::Mode::replace);
  auto* made = std::get_if<std::unique_ptr<pcport::output::File>>(&file);
  if (made == nullptr) {
    std::fprintf(stderr, "mpsse_board: %s\n", std::get<std::string>(file).c_str());
    std::abort();
  }
  (*made)->commit();
  return std::move(*made);
}

// The board's capture: the file the settings name, or a temporary one whose name is gone as
// soon as it is open, so that nothing is left behind however the test ends. `reading` reads it.
pcport::sim::BoardFiles board_files(const Settings& settings, int& reading) {
  pcport::sim::BoardFiles files;
  if (!settings.sim.vcd.empty()) files.vcd = opened("PCPORT_VCD", settings.sim.vcd);
  if (!settings.sim.capture.empty()) {
    files.capture = opened("PCPORT_CAPTURE", settings.sim.capture);
    reading = ::open(settings.sim.capture.c_str(), O_RDONLY | O_CLOEXEC);
    return files;
  }
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/mpsse_board.XXXXXX";
  reading = mkostemp(path.data(), O_CLOEXEC);
  if (reading < 0) std::abort();
  files.capture = opened("PCPORT_CAPTURE", path);
  ::unlink(path.c_str());
  return files;
}

pcport::sim::Wiring wiring_of(LineModel lines) {
  if (lines == LineModel::ideal) return {.pull_up_rise_ns = 0, .timed_bus = false};
  return {.pull_up_rise_ns = kPullUpRiseNs, .timed_bus = true};
}

struct Answer {
  uint8_t byte;
  uint64_t made_ns;
  uint64_t ready_ns;  // when the chip lets it go to the host; kNever while it holds it
};

}  // namespace

struct MpsseBoard::Impl {
  Impl(const Settings& settings, MpsseChip chip, UsbSpeed speed, LineModel lines)
      : chip(chip),
        speed(speed),
        buffer(chip == MpsseChip::ft232h ? kFt232hBuffer : kFt2232hBuffer),
        clock(on_modelled_clock(settings).sim.pace),
        board(std::in_place, on_modelled_clock(settings).sim, clock,
              board_files(settings, capture_fd), wiring_of(lines)) {}

  ~Impl() {
    board.reset();
    if (capture_fd >= 0) ::close(capture_fd);
  }

  // --- the pins and the board's lines

  // The modelled time moves on to `ns` for the board.
  void at(uint64_t ns) { clock.advance_to_ns(ns); }

  // How a pin drives its line: an input lets go, an output drives its value, and an open-drain
  // output (0x9E) lets go for a 1.
  Drive pin(uint8_t bit) const {
    if (!(dir & bit) || ((value & bit) && (open_drain & bit))) return Drive::released;
    return value & bit ? Drive::high : Drive::low;
  }
  // The data line is on ADBUS1 and ADBUS2 both: a low from either pulls it low.
  Drive data_drive() const {
    const Drive out = pin(kAdbusDataOut);
    const Drive in = pin(kAdbusDataIn);
    if (out == Drive::low || in == Drive::low) return Drive::low;
    return out == Drive::high || in == Drive::high ? Drive::high : Drive::released;
  }
  // The lines as the pins drive them now, at `ns`; outside MPSSE only TXD (the clock line)
  // is an output.
  void drive_board(uint64_t ns) {
    const Drive clock_line = mpsse ? pin(kAdbusClock) : (txd_high ? Drive::high : Drive::low);
    const Drive data_line = mpsse ? data_drive() : Drive::released;
    if (clock_line == driven_clock && data_line == driven_data) return;
    driven_clock = clock_line;
    driven_data = data_line;
    at(ns);
    board->on_lines(clock_line, data_line);
  }
  // The pins as 0x81 reads them at `ns`: an output reads what it drives, except the data
  // pins, which read the data line (the board may pull it low); an unwired input floats high.
  uint8_t pins(uint64_t ns) {
    at(ns);
    const uint8_t status = board->status();
    const bool line = status & pcport::kStatusDataLine;
    const bool data = loopback ? (value & kAdbusDataOut) : line;
    uint8_t pins = static_cast<uint8_t>((value & dir) | ~dir);
    pins = static_cast<uint8_t>(pins & ~(kAdbusDataOut | kAdbusDataIn | kAdbusRequest));
    if (line) pins |= kAdbusDataOut;
    if (data) pins |= kAdbusDataIn;
    if (dir & kAdbusRequest ? (value & kAdbusRequest) : (status & pcport::kStatusRequest))
      pins |= kAdbusRequest;
    return pins;
  }

  // --- clocking

  uint32_t hz() const { return (divide_by_5 ? kDivideBy5Hz : kBaseHz) / ((1u + divisor) * 2u); }
  uint64_t period_ns() const { return 1'000'000'000ull / hz(); }

  // One clock pulse from the idle level and back from engine_ns, with `bit` on the data out
  // pin; returns the data in pin at the edge that samples. Two-phase, the clock leaves its
  // idle level half a period in and comes back at the period's end; three-phase (0x8C) the
  // bit takes one and a half periods, the data set in the first third.
  bool pulse(bool bit, uint8_t op) {
    const uint64_t start = engine_ns;
    const uint64_t period = period_ns();
    const bool leaves_falling = value & kAdbusClock;  // the first edge falls from a high idle
    const bool out_on_first = ((op & kShiftOutFalling) != 0) == leaves_falling && !three_phase;
    const bool in_on_first = ((op & kShiftInFalling) != 0) == leaves_falling;
    const uint64_t first = start + period / 2;
    const uint64_t second = start + period;
    auto set_data = [&](uint64_t ns) {
      if (!(op & kShiftWrite)) return;
      value = static_cast<uint8_t>(bit ? value | kAdbusDataOut : value & ~kAdbusDataOut);
      drive_board(ns);
    };
    auto toggle_clock = [&](uint64_t ns) {
      value ^= kAdbusClock;
      drive_board(ns);
    };
    bool in = false;
    if (!out_on_first) set_data(start + kOutputDelayNs);
    toggle_clock(first);
    if (in_on_first) in = pins(first) & kAdbusDataIn;
    if (out_on_first) set_data(first + kOutputDelayNs);
    toggle_clock(second);
    if (!in_on_first) in = pins(second) & kAdbusDataIn;
    engine_ns = three_phase ? start + period * 3 / 2 : second;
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

  // A byte of serial data on TXD at 9600 baud, from engine_ns.
  void serial_byte(uint8_t byte) {
    const uint16_t frame = static_cast<uint16_t>(0x200 | byte << 1);  // start 0, stop 1
    for (int bit = 0; bit < 10; ++bit) {
      txd_high = frame >> bit & 1;
      drive_board(engine_ns);
      engine_ns += kSerialBitNs;
    }
    ++counts.serial_bytes;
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
  // The answers a command makes, which must find room in the chip's buffer to the host.
  size_t answers_of(uint8_t op) const {
    if (op == 0x81 || op == 0x83) return 1;
    if (is_shift(op) && (op & kShiftRead))
      return op & kShiftBits ? 1 : (queue[1] | queue[2] << 8) + 1u;
    if (op == 0x9E && chip != MpsseChip::ft232h) return 2;
    if (is_shift(op) || (op >= 0x80 && op <= 0x8F) || op == 0x96 || op == 0x97 || op == 0x9E)
      return 0;
    return 2;
  }

  size_t payload() const {
    return (speed == UsbSpeed::high ? kHighSpeedPacket : kFullSpeedPacket) - kStatusBytes;
  }
  size_t held() const {
    size_t n = 0;
    for (auto a = answers.rbegin(); a != answers.rend() && a->ready_ns == kNever; ++a) ++n;
    return n;
  }
  void let_go(uint64_t ns, uint64_t made_by) {
    for (Answer& a : answers) {
      if (a.ready_ns == kNever && a.made_ns <= made_by) a.ready_ns = ns;
    }
  }
  // An answer made at engine_ns: a packet's worth held goes to the host at once.
  void answer(uint8_t byte) {
    answers.push_back({byte, engine_ns, kNever});
    if (held() >= payload()) let_go(engine_ns, engine_ns);
  }
  void bad(uint8_t op) {
    answer(kBadCommand);
    answer(op);
    ++counts.bad_commands;
  }

  // When a wait on the request that has not ended yet ends, or kNever when only the host can
  // end it. The board only plays while it waits.
  uint64_t wait_ends_ns() {
    const bool high = wait_op == 0x88;
    if (static_cast<bool>(pins(engine_ns) & kAdbusRequest) == high) return engine_ns;
    const uint64_t rises = board->request_rises_at_us();
    if (!high || rises == pcport::sim::kNever) return kNever;
    return std::max(engine_ns + 1000, rises * 1000);
  }

  // The engine runs what starts by `ns`: the last command may end after it.
  void run_until(uint64_t ns) {
    while (!stuck && engine_ns <= ns) {
      if (wait_op != 0) {
        const uint64_t ends = wait_ends_ns();
        if (ends == kNever) {
          stuck = true;
          return;
        }
        if (ends > ns) {
          counts.waited_ns += ns - engine_ns;
          engine_ns = ns;
          return;
        }
        if (ends != engine_ns) {
          counts.waited_ns += ends - engine_ns;
          engine_ns = ends;
          continue;  // the request may have fallen again meanwhile: look once more
        }
        wait_op = 0;
        engine_ns += kCommandNs;
        continue;
      }
      if (queue.empty()) return;
      if (!mpsse) {
        serial_byte(queue.front());
        queue.pop_front();
        running_bytes = 1;
        continue;
      }
      const uint8_t op = queue[0];
      const size_t need = length_of(op);
      if (need == 0 || queue.size() < need) return;
      if (need > buffer) {
        std::fprintf(stderr, "mpsse_board: a command of %zu bytes does not fit the buffer\n", need);
        std::abort();
      }
      if (answers.size() + answers_of(op) > buffer) return;  // until the host reads
      if (op == 0x88 || op == 0x89) {
        ++counts.waits;
        ++counts.commands;
        queue.pop_front();
        wait_op = op;
        running_bytes = 0;
        continue;
      }
      command(op);
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(need));
      running_bytes = need;
      ++counts.commands;
    }
  }

  // Runs the command at the head from engine_ns, which moves to its end. The pins change
  // and are read at the end of a command's time.
  void command(uint8_t op) {
    if (is_shift(op)) {
      engine_ns += kCommandNs;
      return shift(op);
    }
    engine_ns += kCommandNs;
    switch (op) {
      case 0x80:
        value = queue[1];
        dir = queue[2];
        drive_board(engine_ns);
        return;
      case 0x81:
        answer(pins(engine_ns));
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
        let_go(engine_ns, engine_ns);
        return;
      case 0x96:
      case 0x97:
        return;  // adaptive clocking has no return clock here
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
        if (chip != MpsseChip::ft232h) break;
        open_drain = queue[1];
        drive_board(engine_ns);
        return;
      default:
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

  // --- the host's side

  void catch_up() { run_until(host_ns); }
  // The engine, idle, takes what comes next at the host's present.
  void wake() { engine_ns = std::max(engine_ns, host_ns); }
  size_t in_buffer() const { return queue.size() + (engine_ns > host_ns ? running_bytes : 0); }
  size_t ready() const {
    size_t n = 0;
    for (const Answer& a : answers) {
      if (a.ready_ns > host_ns) break;
      ++n;
    }
    return n;
  }

  const MpsseChip chip;
  const UsbSpeed speed;
  const size_t buffer;
  int capture_fd = -1;
  Clock clock;
  std::optional<Board> board;

  bool mpsse = false;
  bool stuck = false;
  uint8_t wait_op = 0;  // 0x88 or 0x89 while the engine waits on the request
  uint8_t value = 0;
  uint8_t dir = 0;
  uint8_t open_drain = 0;
  uint8_t high_value = 0;
  uint8_t high_dir = 0;
  bool loopback = false;
  bool divide_by_5 = true;  // as the chip starts
  bool three_phase = false;
  uint16_t divisor = 0;
  bool txd_high = true;  // the serial port idles high
  Drive driven_clock = Drive::high;
  Drive driven_data = Drive::high;

  uint64_t host_ns = 0;
  uint64_t engine_ns = 0;    // the engine is busy until then
  size_t running_bytes = 0;  // the last command's, in the buffer until it ends

  std::deque<uint8_t> queue;
  std::deque<Answer> answers;
  MpsseCounts counts;
  mutable std::vector<uint8_t> received;
};

MpsseBoard::MpsseBoard(const Settings& board, MpsseChip chip, UsbSpeed speed, LineModel lines)
    : impl_(std::make_unique<Impl>(board, chip, speed, lines)) {}
MpsseBoard::~MpsseBoard() = default;

void MpsseBoard::set_bitmode(uint8_t mask, uint8_t mode) {
  Impl& a = *impl_;
  a.catch_up();
  a.wake();
  a.stuck = false;
  a.wait_op = 0;
  a.mpsse = mode == kBitmodeMpsse;
  a.value = 0;
  a.dir = a.mpsse ? mask : 0;
  a.open_drain = 0;
  a.txd_high = true;
  a.drive_board(a.engine_ns);
  a.catch_up();
}

void MpsseBoard::purge() {
  Impl& a = *impl_;
  a.catch_up();
  a.queue.clear();
  a.answers.clear();
}

size_t MpsseBoard::room() {
  Impl& a = *impl_;
  a.catch_up();
  return a.buffer - std::min(a.buffer, a.in_buffer());
}

void MpsseBoard::write(const uint8_t* bytes, size_t len) {
  Impl& a = *impl_;
  if (len > room()) {
    std::fprintf(stderr, "mpsse_board: %zu bytes written with room for %zu\n", len, room());
    std::abort();
  }
  if (a.wait_op == 0) a.wake();
  a.queue.insert(a.queue.end(), bytes, bytes + len);
  a.catch_up();
}

size_t MpsseBoard::read(uint8_t* out, size_t max) {
  Impl& a = *impl_;
  a.catch_up();
  const size_t n = std::min(max, a.ready());
  for (size_t i = 0; i < n; ++i) out[i] = a.answers[i].byte;
  a.answers.erase(a.answers.begin(), a.answers.begin() + static_cast<std::ptrdiff_t>(n));
  // An engine that waited for room for its answers goes on now.
  if (n > 0 && a.wait_op == 0) a.wake();
  a.catch_up();
  return n;
}

std::vector<uint8_t> MpsseBoard::read_all() {
  std::vector<uint8_t> all(answers_ready());
  read(all.data(), all.size());
  return all;
}

size_t MpsseBoard::answers_ready() {
  impl_->catch_up();
  return impl_->ready();
}

void MpsseBoard::release_held() {
  Impl& a = *impl_;
  a.catch_up();
  a.let_go(a.host_ns, a.host_ns);
}

size_t MpsseBoard::packet_size() const {
  return impl_->payload() + kStatusBytes;
}
size_t MpsseBoard::pending() const {
  return impl_->queue.size();
}
bool MpsseBoard::stuck() const {
  return impl_->stuck;
}

void MpsseBoard::advance_to_ns(uint64_t ns) {
  Impl& a = *impl_;
  a.host_ns = std::max(a.host_ns, ns);
  a.catch_up();
  a.at(a.host_ns);
}

uint64_t MpsseBoard::now_ns() const {
  return impl_->host_ns;
}

uint64_t MpsseBoard::next_change_ns() {
  Impl& a = *impl_;
  a.catch_up();
  uint64_t next = kNever;
  if (a.engine_ns > a.host_ns) next = a.engine_ns;
  if (a.wait_op != 0 && !a.stuck && a.engine_ns <= a.host_ns) next = a.wait_ends_ns();
  for (const Answer& answer : a.answers) {
    if (answer.ready_ns > a.host_ns && answer.ready_ns != kNever) {
      next = std::min(next, answer.ready_ns);
      break;
    }
  }
  return next;
}

void MpsseBoard::finish() {
  for (;;) {
    const uint64_t next = next_change_ns();
    if (next == kNever) break;
    advance_to_ns(next);
  }
  release_held();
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
uint64_t MpsseBoard::contentions() const {
  return impl_->board->contentions();
}
uint64_t MpsseBoard::bus_refused() const {
  return impl_->board->bus_refused();
}
const std::string& MpsseBoard::first_bus_refusal() const {
  return impl_->board->first_bus_refusal();
}
uint8_t MpsseBoard::board_register(uint8_t index) const {
  return impl_->board->reg(index);
}

const std::vector<uint8_t>& MpsseBoard::received() const {
  Impl& a = *impl_;
  a.board->flush_capture();
  a.received.clear();
  uint8_t chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(a.capture_fd, chunk, sizeof chunk, at);
    if (n <= 0) break;
    a.received.insert(a.received.end(), chunk, chunk + n);
    at += n;
  }
  return a.received;
}

}  // namespace pcport_test
