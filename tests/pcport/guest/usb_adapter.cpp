// Runs as root inside the guest: an FTDI adapter with the simulated decoder board on its pins,
// plugged into the kernel's USB/IP host controller (vhci-hcd) and served from this process
// through a socket pair whose other end the kernel holds. Serves the device until it is
// unplugged (SIGTERM unplugs it), then writes what it saw to standard output.
//   usb_adapter [--chip ft232h|ft232r] [--speed high|full] [--serial TEXT] [--ready FILE]
//               [--unplug-after BYTES]
//     --speed full          an FT232H on a full-speed port (USB 1.1, some hubs): 64-byte
//                           packets, every transfer in a 1 ms frame
//     --ready FILE          made once the kernel has configured the device and shows the
//                           interface libftdi1 claims
//     --unplug-after BYTES  unplugs the adapter once the board has taken that many bytes
// The board is the simulated machine's, set up by the same PCPORT_* variables (PCPORT_BOARD
// for a cold chip, PCPORT_CAPTURE, PCPORT_BUFFER, PCPORT_VCD). At PCPORT_PACE=realtime, the
// default, the engine runs on the wall clock: an OUT transfer completes once its last packet
// fits the chip's buffer, an IN transfer when the chip lets answers go (a "send now", a full
// packet) or its latency timer runs out, each at the end of a (micro)frame. At
// PCPORT_PACE=virtual the engine's modelled clock jumps ahead to whatever the host waits for.
#include <glob.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "ftdi_chip.h"
#include "mpsse_board.h"
#include "pcport/settings.h"
#include "pcport/sim.h"
#include "usbip_link.h"

namespace {

using Clock = std::chrono::steady_clock;
using guest::Chip;

constexpr uint32_t kDevid = 0x00010002;  // bus 1, device 2 on the far side, as the tools give it
enum : uint32_t { kControl = 0, kBulkIn = 1, kBulkOut = 2 };

volatile sig_atomic_t stop_asked = 0;

// The device on root hub port `port` shows its interface 0 in sysfs.
bool interface_shown(unsigned port) {
  std::string device = std::to_string(port + 1);
  std::string pattern =
      "/sys/devices/platform/vhci_hcd.0/usb*/*-" + device + "/*-" + device + ":1.0";
  glob_t found;
  bool shown = ::glob(pattern.c_str(), 0, nullptr, &found) == 0;
  ::globfree(&found);
  return shown;
}

// The board behind the chip's MPSSE engine. In real time the host's present is the wall
// clock, and the engine runs up to it whenever the host looks; on the modelled clock alone the
// present jumps to whatever the host waits for.
class PacedBoard : public guest::Engine {
 public:
  PacedBoard(const pcport::Settings& settings, const guest::ChipKind& kind, bool mpsse)
      : board_(settings, pcport_test::MpsseChip::ft232h,
               kind.speed == usbip::Speed::full ? pcport_test::UsbSpeed::full
                                                : pcport_test::UsbSpeed::high),
        mpsse_(mpsse),
        realtime_(settings.sim.pace == pcport::Pace::realtime) {}

  void set_bitmode(uint8_t mask, uint8_t mode) override {
    catch_up();
    board_.set_bitmode(mask, mpsse_ ? mode : pcport_test::kBitmodeReset);
  }
  void purge() override {
    catch_up();
    board_.purge();
  }
  size_t ready() override {
    catch_up();
    return board_.answers_ready();
  }
  size_t read(uint8_t* out, size_t max) override {
    catch_up();
    return board_.read(out, max);
  }

  // Puts in as much of `bytes` from `at` as the chip's buffer takes, packet by packet; true
  // once all of it is in.
  bool take(const std::vector<uint8_t>& bytes, size_t& at) {
    catch_up();
    const size_t packet = board_.packet_size();
    while (at < bytes.size()) {
      const size_t len = std::min(packet, bytes.size() - at);
      if (board_.room() < len) return false;
      board_.write(bytes.data() + at, len);
      at += len;
    }
    return true;
  }
  // The latency timer ran out: the chip sends what it holds.
  void release_held() {
    catch_up();
    board_.release_held();
  }

  // The host waits for the engine's next change: when it comes on the wall clock, or, on the
  // modelled clock, at once (nothing when no passing time brings one).
  std::optional<Clock::time_point> next_change() {
    catch_up();
    const uint64_t next = board_.next_change_ns();
    if (next == pcport_test::kNever) return std::nullopt;
    if (!realtime_) board_.advance_to_ns(next);
    return start_ + std::chrono::nanoseconds(next);
  }
  // The modelled present as the wall clock's time, and the other way round.
  Clock::time_point present() const {
    return realtime_ ? Clock::now() : start_ + std::chrono::nanoseconds(board_.now_ns());
  }
  void pass_to(Clock::time_point when) {
    if (!realtime_) board_.advance_to_ns(static_cast<uint64_t>((when - start_).count()));
  }
  bool realtime() const { return realtime_; }

  // Lets the engine run until now.
  void catch_up() {
    if (!realtime_) return;
    board_.advance_to_ns(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count()));
  }

  const pcport_test::MpsseBoard& board() const { return board_; }

 private:
  pcport_test::MpsseBoard board_;
  bool mpsse_;
  bool realtime_;
  Clock::time_point start_ = Clock::now();
};

struct Options {
  const guest::ChipKind* chip = &guest::kFt232h;
  usbip::Speed speed = usbip::Speed::high;  // of an FT232H
  std::string serial = "PC24A001";
  std::string ready;
  std::optional<uint64_t> unplug_after;
};

Options parse(int argc, char** argv) {
  Options options;
  if (argc % 2 == 0) throw std::invalid_argument(std::string("no value for ") + argv[argc - 1]);
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--chip" && value == "ft232h") {
      options.chip = &guest::kFt232h;
    } else if (name == "--chip" && value == "ft232r") {
      options.chip = &guest::kFt232r;
    } else if (name == "--speed" && value == "high") {
      options.speed = usbip::Speed::high;
    } else if (name == "--speed" && value == "full") {
      options.speed = usbip::Speed::full;
    } else if (name == "--serial") {
      options.serial = value;
    } else if (name == "--ready") {
      options.ready = value;
    } else if (name == "--unplug-after") {
      options.unplug_after = std::stoull(value);
    } else {
      throw std::invalid_argument("unknown option " + name + " " + value);
    }
  }
  return options;
}

class Server {
 public:
  Server(int fd, unsigned port, Chip& chip, PacedBoard& board, const Options& options)
      : fd_(fd), port_(port), chip_(chip), board_(board), options_(options) {}

  // Serves until the kernel closes the connection.
  void run() {
    bool told = options_.ready.empty();
    for (;;) {
      if (stop_asked) unplug();
      if (!told && chip_.configured() && interface_shown(port_)) {
        std::ofstream(options_.ready) << "configured\n";
        told = true;
      }
      complete_writes();
      answer_reads();
      // The kernel shows the interface after the request that configured the device, and
      // may send nothing more: look again soon.
      std::optional<Clock::duration> wait = timeout();
      if (!told && chip_.configured() && (!wait || *wait > std::chrono::milliseconds(10)))
        wait = std::chrono::milliseconds(10);
      pollfd fd = {fd_, POLLIN, 0};
      timespec span = {};
      if (wait) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
        span = {.tv_sec = ns / 1'000'000'000, .tv_nsec = ns % 1'000'000'000};
      }
      if (::ppoll(&fd, 1, wait ? &span : nullptr, nullptr) < 0 && errno != EINTR)
        throw std::runtime_error("poll failed");
      if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      usbip::Command command;
      if (!usbip::read_command(fd_, command)) break;
      serve(command);
    }
    board_.catch_up();
  }

  size_t transfers() const { return transfers_; }
  uint64_t bytes_out() const { return bytes_out_; }
  uint64_t bytes_in() const { return bytes_in_; }

 private:
  struct Held {
    usbip::Command command;
    // A read: when the chip's latency timer sends what it holds; a write: when the host
    // next looks whether the chip has room.
    std::optional<Clock::time_point> due;
    size_t taken = 0;  // a write's bytes in the chip's buffer
  };

  void unplug() {
    if (unplugged_) return;
    usbip::detach(port_);
    unplugged_ = true;
  }

  void serve(usbip::Command& command) {
    if (command.unlink) return unlink(command);
    ++transfers_;
    if (command.ep == kControl) {
      guest::Reply reply = chip_.control(command.setup);
      usbip::return_submit(fd_, command, reply.status, reply.data, command.length);
    } else if (command.ep == kBulkOut && !command.in) {
      writes_.push_back({std::move(command), next_frame(), 0});
    } else if (command.ep == kBulkIn && command.in) {
      reads_.push_back({std::move(command), next_frame() + chip_.latency(), 0});
    } else {
      usbip::return_submit(fd_, command, -EPIPE, {}, 0);
    }
  }

  // A URB the kernel takes back: a read not answered yet, or a write not completed, whose
  // commands may have run (as on the chip, what reached it stays done).
  void unlink(const usbip::Command& command) {
    for (std::deque<Held>* held : {&reads_, &writes_}) {
      for (auto urb = held->begin(); urb != held->end(); ++urb) {
        if (urb->command.seqnum != command.unlink_seqnum) continue;
        held->erase(urb);
        return usbip::return_unlink(fd_, command, -ECONNRESET);
      }
    }
    usbip::return_unlink(fd_, command, 0);
  }

  // A transfer begins with the next (micro)frame after the present.
  Clock::time_point next_frame() const {
    const auto frame = chip_.kind().speed == usbip::Speed::full ? std::chrono::microseconds(1000)
                                                                : std::chrono::microseconds(125);
    const auto since = board_.present().time_since_epoch();
    return Clock::time_point((since / frame + 1) * frame);
  }
  bool reached(Clock::time_point when) {
    if (board_.realtime()) return Clock::now() >= when;
    board_.pass_to(when);
    return true;
  }

  // Writes go in one after another, packet by packet as the chip's buffer takes them; each
  // completes once its last packet is in.
  void complete_writes() {
    bool looked_again = false;
    while (!writes_.empty()) {
      Held& write = writes_.front();
      if (write.due && !reached(*write.due)) return;
      const size_t before = write.taken;
      const bool whole = board_.take(write.command.data, write.taken);
      bytes_out_ += write.taken - before;
      if (options_.unplug_after &&
          board_.board().summary().bytes_received >= *options_.unplug_after) {
        unplug();
      }
      if (!whole) {
        // The host tries again when the engine has moved on. An engine with nothing more to
        // do may have run what took the room meanwhile: it is looked at once more. No passing
        // time frees room in an engine stopped for good: only a request of the host's, or the
        // kernel's timeout, which takes the transfer back.
        write.due = board_.next_change();
        if (!write.due && looked_again) return;
        looked_again = !write.due;
        continue;
      }
      usbip::return_submit(fd_, write.command, 0, {}, write.command.length);
      writes_.pop_front();
    }
  }

  // A read gets what the chip lets go, or what it holds (perhaps nothing) once its latency
  // timer has run out.
  void answer_reads() {
    while (!reads_.empty()) {
      Held& read = reads_.front();
      while (board_.ready() == 0 && !board_.realtime()) {
        const std::optional<Clock::time_point> next = board_.next_change();
        if (!next || board_.present() >= *read.due) break;
      }
      if (board_.ready() == 0) {
        if (!reached(*read.due)) return;
        board_.release_held();
      }
      std::vector<uint8_t> packets = chip_.bulk_in(read.command.length);
      bytes_in_ += packets.size();
      usbip::return_submit(fd_, read.command, 0, packets, 0);
      reads_.pop_front();
    }
  }

  // Until the next held URB is due, or when the engine next moves on; none when nothing is
  // held.
  std::optional<Clock::duration> timeout() {
    std::optional<Clock::time_point> next;
    if (!reads_.empty()) {
      next = reads_.front().due;
      const auto change = board_.realtime() ? board_.next_change() : std::nullopt;
      if (change && *change < *next) next = change;
    }
    if (!writes_.empty() && writes_.front().due && (!next || *writes_.front().due < *next))
      next = writes_.front().due;
    if (!next) return std::nullopt;
    return std::max(Clock::duration::zero(), *next - Clock::now());
  }

  int fd_;
  unsigned port_;
  Chip& chip_;
  PacedBoard& board_;
  const Options& options_;
  std::deque<Held> reads_;
  std::deque<Held> writes_;
  bool unplugged_ = false;
  size_t transfers_ = 0;
  uint64_t bytes_out_ = 0;
  uint64_t bytes_in_ = 0;
};

pcport::Settings board_settings() {
  auto parsed = pcport::parse_settings(std::getenv);
  if (const std::string* error = std::get_if<std::string>(&parsed)) {
    throw std::invalid_argument(*error);
  }
  return std::get<pcport::Settings>(parsed);
}

void report(const Server& server, const PacedBoard& paced) {
  const pcport_test::MpsseBoard& board = paced.board();
  const pcport_test::MpsseCounts& counts = board.counts();
  rusage used = {};
  ::getrusage(RUSAGE_SELF, &used);
  double seconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                   static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  std::printf(
      "usb_adapter: unplugged after %zu transfers, %llu bytes out, %llu bytes in, %.3f s of "
      "processor time\n",
      server.transfers(), static_cast<unsigned long long>(server.bytes_out()),
      static_cast<unsigned long long>(server.bytes_in()), seconds);
  std::printf(
      "usb_adapter: MPSSE ran %llu commands, clocked out %llu bytes, waited %llu times for "
      "%.3f s, answered %llu bad commands\n",
      static_cast<unsigned long long>(counts.commands),
      static_cast<unsigned long long>(counts.bytes_out),
      static_cast<unsigned long long>(counts.waits), static_cast<double>(counts.waited_ns) / 1e9,
      static_cast<unsigned long long>(counts.bad_commands));
  std::string summary = pcport::summary_text(board.summary());
  for (size_t at = 0, end; at < summary.size(); at = end + 1) {
    end = summary.find('\n', at);
    if (end == std::string::npos) end = summary.size();
    std::printf("usb_adapter: board %s\n", summary.substr(at, end - at).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = parse(argc, argv);
    struct sigaction stop = {};
    stop.sa_handler = [](int) { stop_asked = 1; };
    ::sigaction(SIGTERM, &stop, nullptr);  // without SA_RESTART: the wait in poll ends

    // The adapter is hardware beside the guest's processor: it runs whenever it has work,
    // before the programs that drive it.
    sched_param priority = {.sched_priority = 10};
    if (::sched_setscheduler(0, SCHED_FIFO, &priority) != 0) {
      throw std::runtime_error(std::string("cannot run first: ") + std::strerror(errno));
    }
    if (options.chip == &guest::kFt232h && options.speed == usbip::Speed::full)
      options.chip = &guest::kFt232hFullSpeed;
    PacedBoard board(board_settings(), *options.chip, options.chip != &guest::kFt232r);
    Chip chip(*options.chip, options.serial, board);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    unsigned port = usbip::attach(fds[1], kDevid, options.chip->speed);
    ::close(fds[1]);  // the kernel holds its end now
    std::fprintf(stderr, "usb_adapter: %s serial %s on port %u\n", options.chip->name,
                 options.serial.c_str(), port);
    Server server(fds[0], port, chip, board, options);
    server.run();
    report(server, board);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "usb_adapter: %s\n", error.what());
    return 1;
  }
}
