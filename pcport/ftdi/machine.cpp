#include "machine.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "adapters.h"
#include "listing.h"
#include "pcport/lpt.h"
#include "pcport/printable.h"
#include "src/bios.h"
#include "src/gone.h"
#include "src/poll.h"

namespace pcport::ftdi {
namespace {

// The pins the board's lines are wired to (the README's wiring table).
constexpr uint8_t kPinClock = 0x01;    // ADBUS0, TCK
constexpr uint8_t kPinDataOut = 0x02;  // ADBUS1, TDI: drives the data line low, or lets go
constexpr uint8_t kPinDataIn = 0x04;   // ADBUS2, TDO: reads the data line back
constexpr uint8_t kPinRequest = 0x20;  // ADBUS5, GPIOL1: the data request, which 0x88 waits on

// Each of the board's lines (its data register bit, pcport/lpt.h) and the pin that drives it.
struct LinePin {
  BoardLine line;
  uint8_t pin;
};
constexpr LinePin kClockPin = {.line = kClockLine, .pin = kPinClock};
constexpr LinePin kDataPin = {.line = kDataLine, .pin = kPinDataOut};
// The data register with both lines high, and with the data line low under a high clock.
constexpr uint8_t kIdle = 0xFF;
constexpr uint8_t kStart = kIdle & ~kDataLine.drive;

// MPSSE commands.
constexpr uint8_t kSetLow = 0x80;      // VALUE DIRECTION
constexpr uint8_t kReadLow = 0x81;     // answers one byte: the pins
constexpr uint8_t kSendNow = 0x87;     // the answers go to the host now
constexpr uint8_t kWaitHigh = 0x88;    // until GPIOL1 is high
constexpr uint8_t kClockBytes = 0x11;  // LEN_L LEN_H DATA...: MSB first, out on the falling edge
constexpr uint8_t kBadCommand = 0xFA;  // the answer to a command the engine does not know
constexpr uint8_t kSync = 0xAA;        // one such command, to see the engine answer
// 60 MHz / ((1 + 14) * 2) = 2 MHz. The chip's serial input takes up to 20 Mbit/s; the board's
// cable is a ribbon made for a parallel port, on which a 3.3 V edge rings for some tens of
// nanoseconds, and each half period of 250 ns leaves the bit settled ten times over. A
// streamed byte then costs 4 us of clock and its three commands: over three times what a
// 320 kbit/s file needs, with the USB transfers overlapped.
constexpr uint8_t kDivisor = 14;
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
// never waits on the adapter. The window slides: once the older group's answers are in, the
// next group goes out while the engine runs the other.
constexpr size_t kGroup = 64;
constexpr size_t kInFlight = 2 * kGroup;
constexpr uint8_t kLatencyMs = 2;  // an answer waits at most this long in the adapter
// How long the adapter may go without an answer, in a wait on the request, before the stream
// gives up: past any buffer's refill (128 bytes at 8 kbit/s play in 128 ms).
constexpr uint64_t kStallUs = 250'000;
constexpr size_t kQueueLimit = 3000;  // command bytes
// A status poll looks again after this sleep, as on a real port.
constexpr uint64_t kPollNapUs = 1000;

// Everything the machine holds between start and stop; stop() puts it back whole.
struct State {
  const Library* lib = nullptr;
  ftdi_context* context = nullptr;
  ftdi_device_list* devices = nullptr;
  bool opened = false;
  Adapter adapter;
  uint16_t port = kPort378;
  uint8_t latch = kIdle;  // the data register as last written
  bool running = false;   // started: a lost adapter is told, not refused
  bool lost = false;      // the adapter stopped answering
  std::vector<uint8_t> queue;
  std::array<uint16_t, 3> table{};
  PollWatch poll;
};
State state;

// Tells once that the adapter went away; the program goes on with the request down.
void lose(const char* doing) {
  if (state.lost) return;
  state.lost = true;
  state.queue.clear();
  if (!state.running) return;
  std::fprintf(stderr,
               "pcport: PCPORT_MACHINE=ftdi: %s stopped answering while %s (%s); it was unplugged "
               "or lost power: plug it in again and start the program again\n",
               state.adapter.named().c_str(), doing,
               printable(state.lib->error_string(state.context)).c_str());
  set_machine_gone(true);
}

bool send(const std::vector<uint8_t>& bytes, const char* doing) {
  if (state.lost) return false;
  if (bytes.empty()) return true;
  const int sent =
      state.lib->write_data(state.context, bytes.data(), static_cast<int>(bytes.size()));
  if (sent != static_cast<int>(bytes.size())) {
    lose(doing);
    return false;
  }
  return true;
}

bool flush(const char* doing) {
  const bool sent = send(state.queue, doing);
  state.queue.clear();
  return sent;
}

// Reads exactly `n` answers, or fewer when the adapter gives none for kStallUs.
size_t answers(uint8_t* into, size_t n, const char* doing) {
  const Library& lib = *state.lib;
  size_t got = 0;
  uint64_t deadline = lib.now_us() + kStallUs;
  while (got < n && !state.lost) {
    const int read = lib.read_data(state.context, into + got, static_cast<int>(n - got));
    if (read < 0) {
      lose(doing);
      break;
    }
    if (read > 0) {
      got += static_cast<size_t>(read);
      deadline = lib.now_us() + kStallUs;
    } else if (lib.now_us() >= deadline) {
      break;
    }
  }
  return got;
}

// The line levels of a data register value, held for kHoldNs: the clock driven, the data line
// driven low for 0 and let go for 1, so that the chip can pull it low to acknowledge.
void queue_lines(uint8_t value) {
  const bool clock = value & kClockPin.line.drive;
  const bool data = value & kDataPin.line.drive;
  const uint8_t pins = (clock ? kClockPin.pin : 0) | (data ? kDataPin.pin : 0);
  const uint8_t driven = kClockPin.pin | (data ? 0 : kDataPin.pin);
  for (unsigned i = 0; i < kHoldCommands; ++i) {
    state.queue.insert(state.queue.end(), {kSetLow, pins, driven});
  }
}

uint8_t status() {
  if (state.lost) return kFloatingStatus | kStatusDataLine;
  state.queue.insert(state.queue.end(), {kReadLow, kSendNow});
  uint8_t pins = 0;
  if (!flush("reading the status") || answers(&pins, 1, "reading the status") != 1) {
    lose("reading the status");
    return kFloatingStatus | kStatusDataLine;
  }
  return static_cast<uint8_t>(kFloatingStatus | (pins & kPinDataIn ? kDataLine.sense : 0) |
                              (pins & kPinRequest ? kStatusRequest : 0));
}

void write(uint16_t address, uint8_t value) {
  state.poll.other_access();
  if (address != state.port || state.lost) return;
  state.latch = value;
  queue_lines(value);
  // Bus routines read the status often; a long run of writes alone goes out in pieces.
  if (state.queue.size() >= kQueueLimit) flush("writing the lines");
}

uint8_t read(uint16_t address) {
  if (address != state.port + 1) {
    state.poll.other_access();
    return address == state.port ? state.latch : 0xFF;
  }
  if (state.poll.polled(address)) state.lib->sleep_us(kPollNapUs);
  const uint8_t value = status();
  state.poll.saw(address, value);
  return value;
}

uint16_t bios_table(unsigned printer) {
  return printer < state.table.size() ? state.table[printer] : 0;
}

uint8_t bios_status(unsigned printer) {
  state.poll.other_access();
  const uint16_t base = bios_table(printer);
  if (base == 0) return bios::kNoPrinterStatus;
  return bios::printer_status(base == state.port ? status() : 0xFF);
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

// MPSSE from a clean start. The commands not yet run are dropped while the chip is still in
// MPSSE: leaving it first would send them as serial data on ADBUS0, the clock line. Leaving
// ends a wait that is running; what the serial side took in meanwhile is dropped, so the
// engine's first answer is its own; the lines go high as the pins are let go, then are driven
// so.
bool set_up_engine() {
  const Library& lib = *state.lib;
  return lib.tcioflush(state.context) == 0 &&
         lib.set_bitmode(state.context, 0x00, BITMODE_RESET) == 0 &&
         lib.tcioflush(state.context) == 0 &&
         lib.set_bitmode(state.context, 0x00, BITMODE_MPSSE) == 0 && engine_answers() &&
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
  for (uint8_t lines : {kIdle, kStart, kIdle}) queue_lines(lines);
  flush("streaming");
  state.latch = kIdle;
}

// A port slower than high speed waits for a 1 ms frame on every transfer.
void tell_speed() {
  const int speed = state.lib->device_speed(state.adapter.device);
  if (speed != LIBUSB_SPEED_LOW && speed != LIBUSB_SPEED_FULL) return;
  std::fprintf(stderr,
               "pcport: PCPORT_MACHINE=ftdi: %s is on a full-speed USB port (USB 1.1, or a hub, "
               "switch or virtual machine that makes it so): every transfer waits for a 1 ms "
               "frame, so the stream carries about 25 KB/s and a file above about 160 kbit/s "
               "plays with gaps; plug it into a high-speed (USB 2.0) port\n",
               state.adapter.named().c_str());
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
  state.poll.other_access();
  if (address != state.port) return len;  // nothing there takes them, nothing there says stop
  if (state.lost || len == 0) return 0;
  // Clock low with the data line where it is, then per byte: wait for the request, the byte,
  // and the pins read back, whose answer says the byte went out.
  const uint8_t data = state.latch & kDataPin.line.drive ? kDataPin.pin : 0;
  state.queue.insert(state.queue.end(), {kSetLow, data, kClockPin.pin | kDataPin.pin});
  std::vector<uint8_t> commands;
  std::vector<uint8_t> pins(kGroup);
  size_t sent = 0;
  size_t done = 0;
  while (done < len) {
    while (sent < len && sent - done < kInFlight) {
      const size_t n = std::min(kGroup, len - sent);
      commands = std::move(state.queue);
      state.queue.clear();
      for (size_t i = sent; i < sent + n; ++i) {
        commands.insert(commands.end(), {kWaitHigh, kClockBytes, 0x00, 0x00, bytes[i], kReadLow});
      }
      commands.push_back(kSendNow);
      if (!send(commands, "streaming")) return done;
      sent += n;
    }
    // The older group's answers; the younger keeps the engine busy while the next goes out.
    const size_t oldest = std::min(kGroup, sent - done);
    const size_t got = answers(pins.data(), oldest, "streaming");
    if (state.lost) return done;
    done += got;
    if (got < oldest) break;  // a wait on the request that did not end
  }
  // The clock low and the data line at the last bit sent.
  const bool last_bit = done > 0 && (bytes[done - 1] & 1);
  state.latch = static_cast<uint8_t>(~kBoardLineBits | (last_bit ? kDataLine.drive : 0));
  if (done < sent) recover();
  return done;
}

Built start(const Settings& settings, const Library& library) {
  stop();
  state.lib = &library;
  const Library& lib = library;
  state.port = settings.ftdi.port;
  state.context = lib.new_context();
  if (state.context == nullptr) return refuse("PCPORT_MACHINE=ftdi: libftdi1 could not start");
  auto chosen = choose_adapter(lib, state.context, &state.devices, settings.ftdi.adapter);
  if (auto* error = std::get_if<std::string>(&chosen)) return refuse(*error);
  state.adapter = std::get<Adapter>(chosen);
  if (std::string error = open_adapter(lib, state.context, state.adapter); !error.empty()) {
    return refuse(error);
  }
  state.opened = true;
  if (lib.usb_reset(state.context) != 0 || lib.set_latency_timer(state.context, kLatencyMs) != 0 ||
      !set_up_engine()) {
    return refuse("PCPORT_MACHINE=ftdi: " + state.adapter.named() +
                  " does not answer as an MPSSE engine (" +
                  printable(lib.error_string(state.context)) +
                  "); unplug it, plug it in again and start again");
  }
  state.table = settings.bios_set ? settings.bios : std::array<uint16_t, 3>{state.port, 0, 0};
  state.running = true;
  tell_speed();
  return &machine;
}

void stop() {
  set_machine_gone(false);
  if (state.lib == nullptr) return;
  const Library& lib = *state.lib;
  if (state.opened && !state.lost) flush("stopping");
  if (state.opened) lib.close(state.context);
  if (state.devices != nullptr) lib.list_free(&state.devices);
  if (state.context != nullptr) lib.free_context(state.context);
  state = {};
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
