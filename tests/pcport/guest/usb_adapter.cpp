// Runs as root inside the guest: an FTDI adapter on the kernel's USB/IP host controller
// (vhci-hcd), served from this process through a socket pair whose other end the kernel holds.
// Prints its port, serves the device until it is detached (SIGTERM detaches it), then prints
// what it saw.
//   usb_adapter [--chip ft232h|ft232r] [--serial TEXT] [--ready FILE]
//     --ready FILE: made once the kernel has configured the device and shows its interface,
//                   which libftdi1 claims
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ftdi_chip.h"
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

// Until the board is on the pins: every read of the pins gives them all high.
class IdlePins : public guest::Engine {
 public:
  void set_bitmode(uint8_t, uint8_t) override {}
  void write(std::span<const uint8_t> bytes, std::vector<uint8_t>& replies) override {
    for (uint8_t byte : bytes) {
      if (byte == 0x81 || byte == 0x83) replies.push_back(0xFF);
    }
  }
  uint8_t pins() override { return 0xFF; }
};

struct Options {
  const guest::ChipKind* chip = &guest::kFt232h;
  std::string serial = "PC24A001";
  std::string ready;  // a file made once the kernel has configured the device
};

Options parse(int argc, char** argv) {
  Options options;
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
    } else {
      throw std::invalid_argument("unknown option " + name + " " + value);
    }
  }
  if (argc % 2 == 0) throw std::invalid_argument(std::string("no value for ") + argv[argc - 1]);
  return options;
}

class Server {
 public:
  Server(int fd, unsigned port, Chip& chip) : fd_(fd), port_(port), chip_(chip) {}

  // Serves until the kernel closes the connection.
  void run(const std::string& ready) {
    bool told = ready.empty();
    bool detached = false;
    for (;;) {
      if (stop_asked && !detached) {
        usbip::detach(port_);
        detached = true;
      }
      if (!told && chip_.configured() && interface_shown(port_)) {
        std::ofstream(ready) << "configured\n";
        told = true;
      }
      answer_reads();
      // The kernel shows the interface after its request that configured the device, and
      // may send nothing more: look again soon.
      int wait = told || !chip_.configured() ? timeout_ms() : 10;
      pollfd fd = {fd_, POLLIN, 0};
      if (::poll(&fd, 1, wait) < 0 && errno != EINTR) throw std::runtime_error("poll");
      if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      usbip::Command command;
      if (!usbip::read_command(fd_, command)) return;
      serve(command);
    }
  }

  size_t transfers() const { return transfers_; }

 private:
  struct HeldRead {
    usbip::Command command;
    Clock::time_point due;  // when the chip sends the status alone
  };

  void serve(const usbip::Command& command) {
    if (command.unlink) {
      for (auto held = reads_.begin(); held != reads_.end(); ++held) {
        if (held->command.seqnum != command.unlink_seqnum) continue;
        reads_.erase(held);
        usbip::return_unlink(fd_, command, -ECONNRESET);
        return;
      }
      usbip::return_unlink(fd_, command, 0);
      return;
    }
    ++transfers_;
    if (command.ep == kControl) {
      guest::Reply reply = chip_.control(command.setup, command.data);
      usbip::return_submit(fd_, command, reply.status, reply.data, command.length);
    } else if (command.ep == kBulkOut && !command.in) {
      chip_.bulk_out(command.data);
      usbip::return_submit(fd_, command, 0, {}, command.length);
    } else if (command.ep == kBulkIn && command.in) {
      reads_.push_back({command, Clock::now() + chip_.latency()});
    } else {
      usbip::return_submit(fd_, command, -EPIPE, {}, 0);
    }
  }

  // A read gets what is pending at once, or the status alone once its latency has passed.
  void answer_reads() {
    while (!reads_.empty() && (chip_.has_pending() || reads_.front().due <= Clock::now())) {
      const usbip::Command& command = reads_.front().command;
      usbip::return_submit(fd_, command, 0, chip_.bulk_in(command.length), 0);
      reads_.pop_front();
    }
  }

  int timeout_ms() const {
    if (reads_.empty()) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(reads_.front().due - Clock::now());
    return static_cast<int>(std::max<long>(0, left.count()));
  }

  int fd_;
  unsigned port_;
  Chip& chip_;
  std::deque<HeldRead> reads_;
  size_t transfers_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = parse(argc, argv);
    struct sigaction stop = {};
    stop.sa_handler = [](int) { stop_asked = 1; };
    ::sigaction(SIGTERM, &stop, nullptr);  // without SA_RESTART: the wait in poll ends
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    IdlePins pins;
    Chip chip(*options.chip, options.serial, pins);
    unsigned port = usbip::attach(fds[1], kDevid, options.chip->speed);
    ::close(fds[1]);  // the kernel holds its end now
    std::printf("usb_adapter: %s serial %s on port %u\n", options.chip->name,
                options.serial.c_str(), port);
    std::fflush(stdout);
    Server server(fds[0], port, chip);
    server.run(options.ready);
    std::printf("usb_adapter: detached after %zu transfers\n", server.transfers());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "usb_adapter: %s\n", error.what());
    return 1;
  }
}
