/*
 * Plays libftdi1, the libusb queries beside it and the host's clock and sleep on a modelled time,
 * with an MpsseBoard as the chip behind the adapter. The functions reach their callers through one
 * table, kLibrary, and share the one FtdiFake that ftdi_fake() hands out. open_dev builds the
 * engine that bit mode, flush, write and read work on, so these must follow a successful opening.
 * Time moves only where a transfer or a sleep passes it, and pass_to takes the engine along with
 * it.
 */
#include "ftdi_fake.h"

#include <algorithm>
#include <cstring>

namespace pcport_test {
namespace {

// Made at the first call of ftdi_fake(). A reset deletes it, so no reference taken from it may be
// kept across reset_ftdi_fake().
FtdiFake* state = nullptr;

// Bulk packets per frame at most (the bulk transfer tables of USB 2.0): 13
// of 512 bytes in a high-speed microframe of 125 us, 19 of 64 bytes in a full-speed frame of
// 1 ms. A transfer starts with the next frame.
struct UsbTiming {
  uint64_t frame_ns;
  // Whole nanoseconds, rounded down: 9615 at high speed, 52631 at full speed.
  uint64_t packet_ns;
};
constexpr UsbTiming kHighSpeed = {.frame_ns = 125'000, .packet_ns = 125'000 / 13};
constexpr UsbTiming kFullSpeed = {.frame_ns = 1'000'000, .packet_ns = 1'000'000 / 19};
// libftdi1's own timeout of a bulk transfer.
constexpr uint64_t kTransferTimeoutNs = 5'000'000'000;

// The handle is the adapter's index plus one, never a real pointer: adapter 0 becomes 1, as a null
// handle would read as no device.
libusb_device* device_of(size_t index) {
  return reinterpret_cast<libusb_device*>(index + 1);
}
size_t index_of(libusb_device* dev) {
  return reinterpret_cast<uintptr_t>(dev) - 1;
}

// Zeroed memory leaves every field not set here at 0; the error text starts as an empty string so
// that error_string has one to return before the first failure.
ftdi_context* new_context() {
  auto* ftdi = static_cast<ftdi_context*>(std::calloc(1, sizeof(ftdi_context)));
  ftdi->error_str = "";
  return ftdi;
}

void free_context(ftdi_context* ftdi) {
  std::free(ftdi);
}

int set_interface(ftdi_context* ftdi, ftdi_interface interface) {
  ftdi->interface = interface == INTERFACE_B ? 1 : 0;
  ftdi_fake().log.push_back("interface " + std::to_string(ftdi->interface));
  return 0;
}

// With both ids zero it lists the adapters of vendor 0x0403; otherwise both ids must match. The
// list is null when nothing matches or the search itself is set to fail.
int find_all(ftdi_context*, ftdi_device_list** list, int vendor, int product) {
  FtdiFake& f = ftdi_fake();
  *list = nullptr;
  if (f.find_result < 0) return f.find_result;
  ftdi_device_list** tail = list;
  int found = 0;
  for (size_t i = 0; i < f.adapters.size(); ++i) {
    const FakeAdapter& a = f.adapters[i];
    if ((vendor || product) ? a.vendor != vendor || a.product != product : a.vendor != 0x0403)
      continue;
    *tail = new ftdi_device_list{nullptr, device_of(i)};
    // The tail is the link to fill next, so the list keeps the order of the adapters.
    tail = &(*tail)->next;
    ++found;
  }
  return found;
}

void list_free(ftdi_device_list** list) {
  while (*list) {
    ftdi_device_list* next = (*list)->next;
    delete *list;
    *list = next;
  }
}

// Only the serial is filled, cut to fit its buffer; the other two buffers stay as the caller left
// them.
int get_strings(ftdi_context*, libusb_device* dev, char*, int, char*, int, char* serial,
                int serial_len) {
  const FakeAdapter& a = ftdi_fake().adapters.at(index_of(dev));
  if (a.access != 0) return -4;
  std::snprintf(serial, static_cast<size_t>(serial_len), "%s", a.serial.c_str());
  return 0;
}

// Release 0x0900 is played as an FT232H, every other release as an FT2232H.
MpsseChip chip_of(const FakeAdapter& a) {
  return a.release == 0x0900 ? MpsseChip::ft232h : MpsseChip::ft2232h;
}

bool full_speed(const FakeAdapter& a) {
  return a.speed != LIBUSB_SPEED_HIGH && a.speed != LIBUSB_SPEED_SUPER &&
         a.speed != LIBUSB_SPEED_SUPER_PLUS;
}

const UsbTiming& timing() {
  const FtdiFake& f = ftdi_fake();
  return f.opened >= 0 && full_speed(f.adapters[static_cast<size_t>(f.opened)]) ? kFullSpeed
                                                                                : kHighSpeed;
}

// The clock never runs backwards: a time already past leaves it where it is.
void pass_to(uint64_t ns) {
  FtdiFake& f = ftdi_fake();
  f.now_ns = std::max(f.now_ns, ns);
  if (f.engine) f.engine->advance_to_ns(f.now_ns);
}
void pass(uint64_t ns) {
  pass_to(ftdi_fake().now_ns + ns);
}
// A transfer begins with the next frame.
void next_frame() {
  const uint64_t frame = timing().frame_ns;
  // Strictly later, even from a frame's very start: at high speed both 250000 and 250001 ns go to
  // 375000.
  pass_to((ftdi_fake().now_ns / frame + 1) * frame);
}

int open_dev(ftdi_context* ftdi, libusb_device* dev) {
  FtdiFake& f = ftdi_fake();
  const size_t index = index_of(dev);
  const FakeAdapter& a = f.adapters.at(index);
  if (a.open_result != 0) {
    ftdi->error_str = a.open_result == -5 ? "unable to claim usb device. Make sure the default "
                                            "FTDI driver is not in use"
                                          : "libusb_open() failed";
    return a.open_result;
  }
  f.opened = static_cast<int>(index);
  f.engine = std::make_unique<MpsseBoard>(f.board, chip_of(a),
                                          full_speed(a) ? UsbSpeed::full : UsbSpeed::high, f.lines);
  // A new engine has to catch up with the time that has passed before this opening.
  f.engine->advance_to_ns(f.now_ns);
  ftdi->type = a.release == 0x0900 ? TYPE_232H : TYPE_2232H;
  f.log.push_back("open " + std::to_string(index));
  return 0;
}

int close(ftdi_context*) {
  ftdi_fake().log.push_back("close");
  return 0;
}

// A count of 0 means unplugged. Only write_data counts down, and only from above 0, so a negative
// count never unplugs: from 2, two writes go through and the next request fails.
bool plugged(ftdi_context* ftdi) {
  FtdiFake& f = ftdi_fake();
  if (f.writes_left != 0) return true;
  ftdi->error_str = "usb bulk write failed";
  return false;
}

// A control request is a transfer of its own.
int usb_reset(ftdi_context* ftdi) {
  if (!plugged(ftdi)) return -1;
  next_frame();
  ftdi_fake().log.push_back("reset");
  return 0;
}

int set_latency_timer(ftdi_context* ftdi, unsigned char latency) {
  if (!plugged(ftdi)) return -1;
  next_frame();
  ftdi_fake().log.push_back("latency " + std::to_string(latency));
  ftdi_fake().latency_ms = std::max<unsigned>(1, latency);
  return 0;
}

int set_bitmode(ftdi_context* ftdi, unsigned char mask, unsigned char mode) {
  if (!plugged(ftdi)) return -1;
  next_frame();
  FtdiFake& f = ftdi_fake();
  char line[24];
  std::snprintf(line, sizeof line, "bitmode %02X %02X", mask, mode);
  f.log.emplace_back(line);
  const bool no_mpsse = f.opened >= 0 && f.adapters[static_cast<size_t>(f.opened)].no_mpsse;
  // An adapter without MPSSE gets a reset in place of the mode asked for, while the call still
  // succeeds and the log shows the request as made.
  f.engine->set_bitmode(mask, no_mpsse ? kBitmodeReset : mode);
  return 0;
}

int tcioflush(ftdi_context* ftdi) {
  if (!plugged(ftdi)) return -1;
  next_frame();  // two requests, one for each buffer
  next_frame();
  ftdi_fake().log.push_back("flush");
  ftdi_fake().engine->purge();
  return 0;
}

int write_data(ftdi_context* ftdi, const unsigned char* buf, int size) {
  FtdiFake& f = ftdi_fake();
  if (!plugged(ftdi)) return -666;
  if (f.writes_left > 0) --f.writes_left;
  // Kept whole before the first packet goes out, so a transfer that times out is recorded in full
  // too.
  f.writes.emplace_back(buf, buf + size);
  next_frame();
  MpsseBoard& engine = *f.engine;
  const size_t packet = engine.packet_size();
  for (size_t at = 0; at < static_cast<size_t>(size); at += packet) {
    const size_t len = std::min(packet, static_cast<size_t>(size) - at);
    // The chip refuses a packet it has no room for; the host tries again until it fits.
    const uint64_t gives_up = f.now_ns + kTransferTimeoutNs;
    while (engine.room() < len) {
      // Time jumps straight to the engine's next change, as room cannot appear between two
      // changes.
      const uint64_t next = engine.next_change_ns();
      if (next >= gives_up) {
        pass_to(gives_up);
        ftdi->error_str = "usb bulk write failed";
        return -1;
      }
      pass_to(next);
    }
    engine.write(buf + at, len);
    pass(timing().packet_ns);
  }
  return size;
}

// Goes on asking until the buffer is full or an answer brings no data, so asking for more than the
// chip holds costs a further wait.
int read_data(ftdi_context* ftdi, unsigned char* buf, int size) {
  FtdiFake& f = ftdi_fake();
  if (!plugged(ftdi)) return -666;
  MpsseBoard& engine = *f.engine;
  size_t got = 0;
  while (got < static_cast<size_t>(size)) {
    next_frame();
    // The chip answers an IN request with what it lets go, or, when its latency timer runs
    // out first, with what it holds: perhaps nothing but the status bytes.
    const uint64_t timer = f.now_ns + f.latency_ms * 1'000'000;
    while (engine.answers_ready() == 0) {
      const uint64_t next = engine.next_change_ns();
      if (next >= timer) {
        pass_to(timer);
        engine.release_held();
        break;
      }
      pass_to(next);
    }
    const size_t n = engine.read(buf + got, static_cast<size_t>(size) - got);
    const size_t payload = engine.packet_size() - 2;
    // Each packet gives two bytes to status. With packets of 512 bytes, 510 bytes of data take one
    // packet and 511 take two; an empty answer still takes one.
    pass(std::max<size_t>(1, (n + payload - 1) / payload) * timing().packet_ns);
    if (n == 0) {
      ++f.empty_reads;
      break;
    }
    got += n;
  }
  return static_cast<int>(got);
}

const char* error_string(ftdi_context* ftdi) {
  return ftdi->error_str;
}

uint8_t bus_number(libusb_device* dev) {
  return static_cast<uint8_t>(ftdi_fake().adapters.at(index_of(dev)).bus);
}
uint8_t device_address(libusb_device* dev) {
  return static_cast<uint8_t>(ftdi_fake().adapters.at(index_of(dev)).address);
}
int device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
  const FakeAdapter& a = ftdi_fake().adapters.at(index_of(dev));
  std::memset(desc, 0, sizeof *desc);
  desc->idVendor = a.vendor;
  desc->idProduct = a.product;
  desc->bcdDevice = a.release;
  desc->iSerialNumber = a.serial.empty() ? 0 : 3;  // a blank EEPROM gives no serial
  return 0;
}

int device_speed(libusb_device* dev) {
  return ftdi_fake().adapters.at(index_of(dev)).speed;
}

const FakeAdapter* at(int bus, int address) {
  for (const FakeAdapter& a : ftdi_fake().adapters) {
    if (a.bus == bus && a.address == address) return &a;
  }
  return nullptr;
}
int device_access(int bus, int address) {
  const FakeAdapter* a = at(bus, address);
  return a ? a->access : ENOENT;
}
// An empty name stands for an unknown adapter as well as for one with no driver set.
std::string bound_driver(int bus, int address, int) {
  const FakeAdapter* a = at(bus, address);
  return a ? a->driver : std::string();
}
uint64_t now_us() {
  return ftdi_fake().now_ns / 1000;
}
// No real waiting: the board plays on through the modelled sleep.
void sleep_us(uint64_t us) {
  pass(us * 1000);
}

// The entries must keep the order in which Library declares its members, as designated
// initializers require.
const pcport::ftdi::Library kLibrary = {
    .new_context = new_context,
    .free_context = free_context,
    .set_interface = set_interface,
    .find_all = find_all,
    .list_free = list_free,
    .get_strings = get_strings,
    .open_dev = open_dev,
    .close = close,
    .usb_reset = usb_reset,
    .set_latency_timer = set_latency_timer,
    .set_bitmode = set_bitmode,
    .tcioflush = tcioflush,
    .write_data = write_data,
    .read_data = read_data,
    .error_string = error_string,
    .bus_number = bus_number,
    .device_address = device_address,
    .device_descriptor = device_descriptor,
    .device_speed = device_speed,
    .device_access = device_access,
    .bound_driver = bound_driver,
    .now_us = now_us,
    .sleep_us = sleep_us,
};

}  // namespace

FakeAdapter ft2232h() {
  FakeAdapter a;
  a.product = 0x6010;
  a.release = 0x0700;
  a.serial = "FT2ABCDE";
  return a;
}

FakeAdapter ft232r() {
  FakeAdapter a;
  a.product = 0x6001;
  a.release = 0x0600;
  a.serial = "A10KXYZ";
  return a;
}

FtdiFake& ftdi_fake() {
  if (state == nullptr) state = new FtdiFake;
  return *state;
}

void reset_ftdi_fake() {
  delete state;
  state = new FtdiFake;
}

const pcport::ftdi::Library& fake_library() {
  return kLibrary;
}

// Counts from a write, not a byte: after writes of 3, 2 and 4 bytes, 1 gives the last 6 bytes. A
// start past the last write gives none.
std::vector<uint8_t> written_since(size_t from) {
  std::vector<uint8_t> all;
  const auto& writes = ftdi_fake().writes;
  for (size_t i = from; i < writes.size(); ++i)
    all.insert(all.end(), writes[i].begin(), writes[i].end());
  return all;
}

}  // namespace pcport_test
