// Runs as root inside the guest: an FTDI adapter with the simulated decoder board on its pins,
// plugged into the kernel's USB/IP host controller (vhci-hcd) and served from this process
// through a socket pair whose other end the kernel holds. Serves the device until it is
// unplugged (SIGTERM unplugs it), then writes what it saw to standard output.
//   usb_adapter [--chip ft232h|ft232r] [--serial TEXT] [--ready FILE] [--unplug-after BYTES]
//     --ready FILE          made once the kernel has configured the device and shows the
//                           interface libftdi1 claims
//     --unplug-after BYTES  unplugs the adapter once the board has taken that many bytes
// The board is the simulated machine's, set up by the same PCPORT_* variables (PCPORT_BOARD
// for a cold chip, PCPORT_CAPTURE, PCPORT_BUFFER). At PCPORT_PACE=realtime, the default, it
// plays on the wall clock: an OUT transfer completes only when the board has taken its
// commands at its own pace, as a real adapter holds the host off with a full buffer. At
// PCPORT_PACE=virtual it plays on the adapter's modelled clock alone.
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

// The board behind the chip's MPSSE engine, its modelled time tied to the wall clock when it
// plays in real time: the host's idle time lets it play, what it runs ahead of the wall clock
// holds the host back, and each answer goes to the host once the wall clock has reached the
// modelled time it was made at.
class PacedBoard : public guest::Engine {
 public:
  PacedBoard(const pcport::Settings& settings, bool mpsse)
      : board_(settings), mpsse_(mpsse), realtime_(settings.sim.pace == pcport::Pace::realtime) {}

  void set_bitmode(uint8_t mask, uint8_t mode) override {
    catch_up();
    board_.set_bitmode(mask, mpsse_ ? mode : pcport_test::kBitmodeReset);
    note_answers();
  }
  void purge() override {
    board_.purge();
    made_.clear();
  }
  size_t ready() const override {
    size_t ready = 0;
    for (const Made& made : made_) {
      if (made.at > Clock::now()) break;
      ready += made.answers;
    }
    return ready;
  }
  size_t read(uint8_t* out, size_t max) override {
    size_t got = board_.read(out, std::min(max, ready()));
    for (size_t left = got; left > 0;) {
      size_t taken = std::min(left, made_.front().answers);
      made_.front().answers -= taken;
      left -= taken;
      if (made_.front().answers == 0) made_.pop_front();
    }
    return got;
  }

  // Runs the commands of one OUT transfer; returns when the transfer completes.
  Clock::time_point write(const std::vector<uint8_t>& commands) {
    catch_up();
    board_.write(commands);
    note_answers();
    return present();
  }

  // Lets the board play until now.
  void catch_up() {
    if (!realtime_) return;
    uint64_t now_ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count());
    if (now_ns > board_.now_ns()) board_.advance_us((now_ns - board_.now_ns()) / 1000);
  }

  const pcport_test::MpsseBoard& board() const { return board_; }

 private:
  struct Made {
    size_t answers;
    Clock::time_point at;
  };

  // The wall clock's time of the board's modelled present; on the modelled clock alone, at
  // once.
  Clock::time_point present() const {
    if (!realtime_) return {};
    return start_ + std::chrono::nanoseconds(board_.now_ns());
  }
  // The answers the last commands made, which may go at the board's present.
  void note_answers() {
    size_t noted = 0;
    for (const Made& made : made_) noted += made.answers;
    if (board_.answers_ready() > noted)
      made_.push_back({board_.answers_ready() - noted, present()});
  }

  pcport_test::MpsseBoard board_;
  bool mpsse_;
  bool realtime_;
  Clock::time_point start_ = Clock::now();
  std::deque<Made> made_;  // the answers not read yet, oldest first
};

struct Options {
  const guest::ChipKind* chip = &guest::kFt232h;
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
      int wait = timeout_ms();
      if (!told && chip_.configured() && (wait < 0 || wait > 10)) wait = 10;
      pollfd fd = {fd_, POLLIN, 0};
      if (::poll(&fd, 1, wait) < 0 && errno != EINTR) throw std::runtime_error("poll failed");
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
    Clock::time_point due;  // a read: when the chip sends the status alone; a write: its end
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
      writes_.push_back({std::move(command), {}});
    } else if (command.ep == kBulkIn && command.in) {
      reads_.push_back({std::move(command), Clock::now() + chip_.latency()});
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
        if (held == &writes_ && urb == writes_.begin()) running_ = false;
        held->erase(urb);
        return usbip::return_unlink(fd_, command, -ECONNRESET);
      }
    }
    usbip::return_unlink(fd_, command, 0);
  }

  // Writes run one after another; each completes when the board has taken it.
  void complete_writes() {
    while (!writes_.empty()) {
      Held& write = writes_.front();
      if (!running_) {
        write.due = board_.write(write.command.data);
        bytes_out_ += write.command.data.size();
        running_ = true;
        if (options_.unplug_after &&
            board_.board().summary().bytes_received >= *options_.unplug_after) {
          unplug();
        }
      }
      if (Clock::now() < write.due) return;
      usbip::return_submit(fd_, write.command, 0, {}, write.command.length);
      writes_.pop_front();
      running_ = false;
    }
  }

  // A read gets what is ready at once, or the status alone once its latency has passed.
  void answer_reads() {
    while (!reads_.empty() && (board_.ready() > 0 || reads_.front().due <= Clock::now())) {
      const usbip::Command& command = reads_.front().command;
      std::vector<uint8_t> packets = chip_.bulk_in(command.length);
      bytes_in_ += packets.size();
      usbip::return_submit(fd_, command, 0, packets, 0);
      reads_.pop_front();
    }
  }

  // Until the next held URB is due; -1 when none is held.
  int timeout_ms() const {
    std::optional<Clock::time_point> next;
    if (!reads_.empty()) next = reads_.front().due;
    if (running_ && (!next || writes_.front().due < *next)) next = writes_.front().due;
    if (!next) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::max<long>(0, left.count()));
  }

  int fd_;
  unsigned port_;
  Chip& chip_;
  PacedBoard& board_;
  const Options& options_;
  std::deque<Held> reads_;
  std::deque<Held> writes_;
  bool running_ = false;  // the first write's commands have run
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
    PacedBoard board(board_settings(), options.chip == &guest::kFt232h);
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
