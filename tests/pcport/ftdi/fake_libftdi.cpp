// libftdi1.so.2 for programs under test: the played adapter of ftdi_fake.h behind libftdi1's
// own names, so that a program started with LD_LIBRARY_PATH on this folder drives the
// simulated board through the FTDI machine. Set by the environment:
//   FAKE_FTDI_CAPTURE    file that receives every byte the board takes
//   FAKE_FTDI_BOARD      "cold": the board's chip starts as after a reset
//   FAKE_FTDI_REGISTERS  file that gets the chip's 256 registers when the adapter is closed
//   FAKE_FTDI_CHIP       "ft232r": the one adapter plugged in is an FT232R
//   FAKE_FTDI_SPEED      "full": the adapter is on a full-speed port
//   FAKE_FTDI_UNPLUG     N: the adapter is unplugged after N bulk writes from its opening
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ftdi_fake.h"

namespace {

using pcport_test::fake_library;
using pcport_test::ftdi_fake;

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
  return fake_library();
}

}  // namespace

extern "C" {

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
