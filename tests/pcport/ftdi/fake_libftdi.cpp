// libftdi1.so.2 for programs under test: the played adapter of ftdi_fake.h behind libftdi1's
// own names, so that a program started with LD_LIBRARY_PATH on this folder drives the
// simulated board through the FTDI machine. Set by the environment:
//   FAKE_FTDI_CAPTURE    file that receives every byte the board takes
//   FAKE_FTDI_BOARD      "cold": the board's chip starts as after a reset
//   FAKE_FTDI_REGISTERS  file that gets the chip's 256 registers when the adapter is closed
//   FAKE_FTDI_CHIP       "ft232r": the one adapter plugged in is an FT232R
//   FAKE_FTDI_SPEED      "full": the adapter is on a full-speed port
//   FAKE_FTDI_UNPLUG     N: the adapter is unplugged after N bulk writes from its opening
// A program linked to it sets the adapter up through fake_libftdi.h instead.
#include "fake_libftdi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ftdi_fake.h"

namespace {

using pcport_test::fake_library;
using pcport_test::ftdi_fake;

bool instant = false;
uint64_t instant_out = 0;
bool synced = false;  // the set-up's sync was written: its answer is 0xFA 0xAA

int instant_write(ftdi_context*, const unsigned char* buf, int size) {
  instant_out += static_cast<uint64_t>(size);
  if (size == 2 && buf[0] == 0xAA) synced = true;
  return size;
}

int instant_read(ftdi_context*, unsigned char* buf, int size) {
  if (std::exchange(synced, false) && size >= 2) {
    buf[0] = 0xFA;
    buf[1] = 0xAA;
    return 2;
  }
  std::fill(buf, buf + size, 0x3F);  // every pin high: the request up
  return size;
}

const pcport::ftdi::Library& instant_library() {
  static const pcport::ftdi::Library table = [] {
    pcport::ftdi::Library lib = fake_library();
    lib.write_data = instant_write;
    lib.read_data = instant_read;
    return lib;
  }();
  return table;
}

const pcport::ftdi::Library& lib() {
  static bool set_up = [] {
    pcport::Settings& board = ftdi_fake().board;
    board.sim.pace = pcport::Pace::virtual_clock;
    if (const char* capture = std::getenv("FAKE_FTDI_CAPTURE")) board.sim.capture = capture;
    if (const char* kind = std::getenv("FAKE_FTDI_BOARD"); kind && std::strcmp(kind, "cold") == 0)
      board.sim.cold = true;
    if (const char* chip = std::getenv("FAKE_FTDI_CHIP"); chip && std::strcmp(chip, "ft232r") == 0)
      ftdi_fake().adapters = {pcport_test::ft232r()};
    if (const char* speed = std::getenv("FAKE_FTDI_SPEED");
        speed && std::strcmp(speed, "full") == 0)
      ftdi_fake().adapters[0].speed = LIBUSB_SPEED_FULL;
    if (const char* writes = std::getenv("FAKE_FTDI_UNPLUG"))
      ftdi_fake().writes_left = std::atol(writes);
    return true;
  }();
  (void)set_up;
  return instant ? instant_library() : fake_library();
}

}  // namespace

extern "C" {

void fake_ftdi_set_up(const FakeFtdiSetup* setup) {
  lib();
  pcport_test::reset_ftdi_fake();
  ftdi_fake().board.sim.pace = setup->playing ? pcport::Pace::virtual_clock : pcport::Pace::instant;
  if (setup->full_speed) ftdi_fake().adapters[0].speed = LIBUSB_SPEED_FULL;
  instant = setup->instant;
  instant_out = 0;
}

FakeFtdiFigures fake_ftdi_figures() {
  const pcport_test::FtdiFake& f = ftdi_fake();
  FakeFtdiFigures figures{};
  figures.out_bytes = instant_out;
  for (const auto& write : f.writes) figures.out_bytes += write.size();
  if (f.engine) {
    figures.now_ns = f.engine->now_ns();
    figures.waited_ns = f.engine->counts().waited_ns;
    figures.underruns = f.engine->summary().underruns;
    figures.bytes_received = f.engine->summary().bytes_received;
  }
  return figures;
}

ftdi_context* ftdi_new() {
  return lib().new_context();
}
void ftdi_free(ftdi_context* ftdi) {
  lib().free_context(ftdi);
}
int ftdi_set_interface(ftdi_context* ftdi, ftdi_interface interface) {
  return lib().set_interface(ftdi, interface);
}
int ftdi_usb_find_all(ftdi_context* ftdi, ftdi_device_list** list, int vendor, int product) {
  return lib().find_all(ftdi, list, vendor, product);
}
void ftdi_list_free(ftdi_device_list** list) {
  lib().list_free(list);
}
int ftdi_usb_get_strings(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnf_len,
                         char* description, int desc_len, char* serial, int serial_len) {
  return lib().get_strings(ftdi, dev, manufacturer, mnf_len, description, desc_len, serial,
                           serial_len);
}
int ftdi_usb_open_dev(ftdi_context* ftdi, libusb_device* dev) {
  return lib().open_dev(ftdi, dev);
}
int ftdi_usb_close(ftdi_context* ftdi) {
  if (const char* path = std::getenv("FAKE_FTDI_REGISTERS"); path && ftdi_fake().engine) {
    if (std::FILE* file = std::fopen(path, "wb")) {
      for (int i = 0; i < 256; ++i)
        std::fputc(ftdi_fake().engine->board_register(static_cast<uint8_t>(i)), file);
      std::fclose(file);
    }
  }
  ftdi_fake().engine.reset();  // the board writes what is left of its capture
  return lib().close(ftdi);
}
int ftdi_usb_reset(ftdi_context* ftdi) {
  return lib().usb_reset(ftdi);
}
int ftdi_set_latency_timer(ftdi_context* ftdi, unsigned char latency) {
  return lib().set_latency_timer(ftdi, latency);
}
int ftdi_set_bitmode(ftdi_context* ftdi, unsigned char mask, unsigned char mode) {
  return lib().set_bitmode(ftdi, mask, mode);
}
int ftdi_tcioflush(ftdi_context* ftdi) {
  return lib().tcioflush(ftdi);
}
int ftdi_write_data(ftdi_context* ftdi, const unsigned char* buf, int size) {
  return lib().write_data(ftdi, buf, size);
}
int ftdi_read_data(ftdi_context* ftdi, unsigned char* buf, int size) {
  return lib().read_data(ftdi, buf, size);
}
const char* ftdi_get_error_string(ftdi_context* ftdi) {
  return lib().error_string(ftdi);
}
uint8_t libusb_get_bus_number(libusb_device* dev) {
  return lib().bus_number(dev);
}
uint8_t libusb_get_device_address(libusb_device* dev) {
  return lib().device_address(dev);
}
int libusb_get_device_descriptor(libusb_device* dev, libusb_device_descriptor* desc) {
  return lib().device_descriptor(dev, desc);
}

int libusb_get_device_speed(libusb_device* dev) {
  return lib().device_speed(dev);
}

}  // extern "C"
