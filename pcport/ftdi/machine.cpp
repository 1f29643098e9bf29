#include "machine.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "adapters.h"
#include "listing.h"
#include "pcport/lpt.h"
#include "pcport/printable.h"
#include "src/bios.h"
#include "src/poll.h"

namespace pcport::ftdi {
namespace {

// The pins the board's lines are wired to (the README's wiring table).
constexpr uint8_t kPinClock = 0x01;    // ADBUS0, TCK
constexpr uint8_t kPinDataOut = 0x02;  // ADBUS1, TDI: drives the data line low, or lets go
constexpr uint8_t kPinDataIn = 0x04;   // ADBUS2, TDO: reads the data line back
constexpr uint8_t kPinRequest = 0x20;  // ADBUS5, GPIOL1: the data request, which 0x88 waits on

// MPSSE commands.
constexpr uint8_t kSetLow = 0x80;      // VALUE DIRECTION
constexpr uint8_t kReadLow = 0x81;     // answers one byte: the pins
constexpr uint8_t kSendNow = 0x87;     // the answers go to the host now
constexpr uint8_t kWaitHigh = 0x88;    // until GPIOL1 is high
constexpr uint8_t kClockBytes = 0x11;  // LEN_L LEN_H DATA...: MSB first, out on the falling edge
constexpr uint8_t kBadCommand = 0xFA;  // the answer to a command the engine does not know
constexpr uint8_t kSync = 0xAA;        // one such command, to see the engine answer
// 60 MHz / ((1 + 29) * 2) = 1 MHz: far below what the chip's serial input takes, so a long
// ribbon cable and 3.3 V edges leave the bits clean, and still three times a 320 kbit/s stream.
constexpr uint8_t kDivisor = 29;
const std::vector<uint8_t> kSetUp = {
    0x8A,                          // the 60 MHz clock, not divided by 5
    0x97,                          // no adaptive clocking
    0x8D,                          // no three-phase clocking
    0x85,                          // no loopback
    0x86,    kDivisor, 0x00,       // TCK divisor
    kSetLow, 0x01,     kPinClock,  // clock driven high, data let go: the bus idle, as a port starts
};

// The bus routines' pause runs on the computer, between queued writes, so it never reaches the
// adapter: each level is held there instead, by repeating its "set the low byte" command. One
// such command lasts at least 150 ns on the chip (FTDI's AN_113 repeats it four times to hold a
// start for 600 ns); 40 of them hold a level at least 6 us, past the longest of the 100 kHz
// bus's minimums (4.7 us clock low and bus free) with the rise of a released line through its
// pull-up (up to 1 us) on top. A slower chip only holds longer.
constexpr unsigned kSetLowNs = 150;
constexpr unsigned kHoldNs = 6000;
constexpr unsigned kHoldCommands = (kHoldNs + kSetLowNs - 1) / kSetLowNs;

// The status bits with nothing on them, as a port with no board reads 0x7F.
constexpr uint8_t kFloatingStatus = 0x7F & ~(kStatusDataLine | kStatusRequest);

// A stream goes out in groups of bytes, each ending with "send now", with at most two groups
// in the adapter: 2 * (64 * 6 + 1) command bytes fit the FT232H's 1 KB buffer, so a write
// never waits on the adapter, while the next group is there when one ends.
constexpr size_t kGroup = 64;
constexpr size_t kInFlight = 2 * kGroup;
constexpr uint8_t kLatencyMs = 2;  // an answer waits at most this long in the adapter
// How long the adapter may go without an answer, in a wait on the request, before the stream
// gives up: past any buffer's refill (128 bytes at 8 kbit/s play in 128 ms).
constexpr uint64_t kStallUs = 250'000;
constexpr size_t kQueueLimit = 3000;  // command bytes
// A status poll looks again after this sleep, as on a real port.
constexpr uint64_t kPollNapUs = 1000;

const Library* lib = nullptr;
ftdi_context* context = nullptr;
ftdi_device_list* devices = nullptr;
bool opened = false;
Adapter adapter;
uint16_t port = kPort378;
uint8_t latch = 0xFF;  // the data register as last written
bool running = false;  // started: a lost adapter is told, not refused
bool lost = false;     // the adapter stopped answering
std::vector<uint8_t> queue;
std::array<uint16_t, 3> table{};
PollWatch poll;

// Tells once that the adapter went away; the program goes on with the request down.
void lose(const char* doing) {
  if (lost) return;
  lost = true;
  queue.clear();
  if (!running) return;
  std::fprintf(stderr,
               "pcport: PCPORT_MACHINE=ftdi: %s stopped answering while %s (%s); it was unplugged "
               "or lost power: plug it in again and start the program again\n",
               adapter.named().c_str(), doing, printable(lib->error_string(context)).c_str());
}

bool send(const std::vector<uint8_t>& bytes, const char* doing) {
  if (lost) return false;
  if (bytes.empty()) return true;
  const int sent = lib->write_data(context, bytes.data(), static_cast<int>(bytes.size()));
  if (sent != static_cast<int>(bytes.size())) {
    lose(doing);
    return false;
  }
  return true;
}

bool flush(const char* doing) {
  const bool sent = send(queue, doing);
  queue.clear();
  return sent;
}

// Reads exactly `n` answers, or fewer when the adapter gives none for kStallUs.
size_t answers(uint8_t* into, size_t n, const char* doing) {
  size_t got = 0;
  uint64_t deadline = lib->now_us() + kStallUs;
  while (got < n && !lost) {
    const int read = lib->read_data(context, into + got, static_cast<int>(n - got));
    if (read < 0) {
      lose(doing);
      break;
    }
    if (read > 0) {
      got += static_cast<size_t>(read);
      deadline = lib->now_us() + kStallUs;
    } else if (lib->now_us() >= deadline) {
      break;
    }
  }
  return got;
}

// The line levels of a data register value, held for kHoldNs: the clock driven, the data line
// driven low for 0 and let go for 1, so that the chip can pull it low to acknowledge.
void queue_lines(uint8_t value) {
  const uint8_t data = value & kPinDataOut;
  const uint8_t pins = value & (kPinClock | kPinDataOut);
  const uint8_t driven = kPinClock | (data ? 0 : kPinDataOut);
  for (unsigned i = 0; i < kHoldCommands; ++i) queue.insert(queue.end(), {kSetLow, pins, driven});
}

uint8_t status() {
  if (lost) return kFloatingStatus | kStatusDataLine;
  queue.insert(queue.end(), {kReadLow, kSendNow});
  uint8_t pins = 0;
  if (!flush("reading the status") || answers(&pins, 1, "reading the status") != 1) {
    lose("reading the status");
    return kFloatingStatus | kStatusDataLine;
  }
  return static_cast<uint8_t>(kFloatingStatus | (pins & kPinDataIn ? kStatusDataLine : 0) |
                              (pins & kPinRequest ? kStatusRequest : 0));
}

void write(uint16_t address, uint8_t value) {
  poll.other_access();
  if (address != port || lost) return;
  latch = value;
  queue_lines(value);
  // Bus routines read the status often; a long run of writes alone goes out in pieces.
  if (queue.size() >= kQueueLimit) flush("writing the lines");
}

uint8_t read(uint16_t address) {
  if (address != port + 1) {
    poll.other_access();
    return address == port ? latch : 0xFF;
  }
  if (poll.polled(address)) lib->sleep_us(kPollNapUs);
  const uint8_t value = status();
  poll.saw(address, value);
  return value;
}

uint16_t bios_table(unsigned printer) {
  return printer < table.size() ? table[printer] : 0;
}

uint8_t bios_status(unsigned printer) {
  poll.other_access();
  const uint16_t base = bios_table(printer);
  if (base == 0) return bios::kNoPrinterStatus;
  return bios::printer_status(base == port ? status() : 0xFF);
}

// The adapter has no line for the printer's initialise signal: the call only reports.
uint8_t bios_init(unsigned printer) {
  return bios_status(printer);
}

const Machine machine = {
    .write = write,
    .read = read,
    .bios_status = bios_status,
    .bios_init = bios_init,
    .bios_table = bios_table,
    .stream = stream,
};

// The engine answers an unknown command with 0xFA and the command: it is in MPSSE mode.
bool engine_answers() {
  if (!send({kSync, kSendNow}, "setting it up")) return false;
  uint8_t answer[2] = {0, 0};
  return answers(answer, 2, "setting it up") == 2 && answer[0] == kBadCommand && answer[1] == kSync;
}

// MPSSE from a clean start: the lines go high as the pins are let go, then are driven so.
bool set_up_engine() {
  return lib->set_bitmode(context, 0x00, BITMODE_RESET) == 0 && lib->tcioflush(context) == 0 &&
         lib->set_bitmode(context, 0x00, BITMODE_MPSSE) == 0 && engine_answers() &&
         send(kSetUp, "setting it up");
}

// After a wait that did not end, only leaving MPSSE stops the engine. Letting go of the pins
// may clock a bit into the board, so a start and a stop follow: the chip's bus is idle and
// its serial input waits for a whole byte again.
void recover() {
  if (!set_up_engine()) {
    lose("streaming");
    return;
  }
  for (uint8_t lines : {0xFF, 0xFD, 0xFF}) queue_lines(lines);
  flush("streaming");
  latch = 0xFF;
}

std::string refuse(std::string message) {
  stop();
  return message;
}

}  // namespace

// The request stays up through a chunk unless the board's buffer fills: then the adapter
// waits for it to rise again, and the host waits in libusb for the answers. Only a request
// that stays down for kStallUs (the chip stopped asking) ends the stream early: its count is
// then the bytes before that wait, the same count the port's loop returns when the status
// after a byte shows the request down and it stays down.
size_t stream(uint16_t address, const uint8_t* bytes, size_t len) {
  poll.other_access();
  if (address != port) return len;  // nothing there takes them, nothing there says stop
  if (lost || len == 0) return 0;
  // Clock low with the data line where it is, then per byte: wait for the request, the byte,
  // and the pins read back, whose answer says the byte went out.
  queue.insert(queue.end(),
               {kSetLow, static_cast<uint8_t>(latch & kPinDataOut), kPinClock | kPinDataOut});
  std::vector<uint8_t> commands;
  std::vector<uint8_t> pins(kInFlight);
  size_t sent = 0;
  size_t done = 0;
  while (done < len) {
    while (sent < len && sent - done < kInFlight) {
      const size_t n = std::min(kGroup, len - sent);
      commands = std::move(queue);
      queue.clear();
      for (size_t i = sent; i < sent + n; ++i) {
        commands.insert(commands.end(), {kWaitHigh, kClockBytes, 0x00, 0x00, bytes[i], kReadLow});
      }
      commands.push_back(kSendNow);
      if (!send(commands, "streaming")) return done;
      sent += n;
    }
    const size_t waiting = sent - done;
    const size_t got = answers(pins.data(), waiting, "streaming");
    if (lost) return done;
    done += got;
    if (got < waiting) break;  // a wait on the request that did not end
  }
  latch = static_cast<uint8_t>(0xFC | (done > 0 && (bytes[done - 1] & 1) ? kPinDataOut : 0));
  if (done < sent) recover();
  return done;
}

Built start(const Settings& settings, const Library& library) {
  stop();
  lib = &library;
  port = settings.ftdi.port;
  context = lib->new_context();
  if (context == nullptr) return refuse("PCPORT_MACHINE=ftdi: libftdi1 could not start");
  auto chosen = choose_adapter(*lib, context, &devices, settings.ftdi.adapter);
  if (auto* error = std::get_if<std::string>(&chosen)) return refuse(*error);
  adapter = std::get<Adapter>(chosen);
  if (std::string error = open_adapter(*lib, context, adapter); !error.empty()) {
    return refuse(error);
  }
  opened = true;
  if (lib->usb_reset(context) != 0 || lib->set_latency_timer(context, kLatencyMs) != 0 ||
      !set_up_engine()) {
    return refuse("PCPORT_MACHINE=ftdi: " + adapter.named() +
                  " does not answer as an MPSSE engine (" + printable(lib->error_string(context)) +
                  "); unplug it, plug it in again and start again");
  }
  table = settings.bios_set ? settings.bios : std::array<uint16_t, 3>{port, 0, 0};
  running = true;
  return &machine;
}

void stop() {
  if (lib == nullptr) return;
  if (opened && !lost) flush("stopping");
  if (opened) lib->close(context);
  if (devices != nullptr) lib->list_free(&devices);
  if (context != nullptr) lib->free_context(context);
  context = nullptr;
  devices = nullptr;
  opened = false;
  running = false;
  lost = false;
  latch = 0xFF;
  queue.clear();
  table = {};
  poll = {};
  lib = nullptr;
}

namespace {

Built start_here(const Settings& settings) {
  auto loaded = load_library(kLibraryName);
  if (auto* error = std::get_if<std::string>(&loaded)) return *error;
  return start(settings, *std::get<const Library*>(loaded));
}

}  // namespace

const Backend backend = {
    .name = "ftdi",
    .help = "a board on a USB adapter",
    .start = start_here,
    .stop = stop,
    .list = list_adapters,
};

}  // namespace pcport::ftdi
