// What the FTDI machine asks of the system: libftdi1 (and libusb under it), loaded when the
// machine starts so that a computer without it gets a message rather than a program that does
// not start, and a look at the USB device files. The machine reaches all of it through this
// table, so tests can play any adapter.
#pragma once

#include <ftdi.h>
#include <libusb.h>

#include <cstdint>
#include <string>
#include <variant>

namespace pcport::ftdi {

struct Library {
  // libftdi1, same contracts as the library's functions of the same name.
  ftdi_context* (*new_context)();
  void (*free_context)(ftdi_context* ftdi);
  int (*set_interface)(ftdi_context* ftdi, ftdi_interface interface);
  int (*find_all)(ftdi_context* ftdi, ftdi_device_list** list, int vendor, int product);
  void (*list_free)(ftdi_device_list** list);
  int (*get_strings)(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnf_len,
                     char* description, int desc_len, char* serial, int serial_len);
  int (*open_dev)(ftdi_context* ftdi, libusb_device* dev);
  int (*close)(ftdi_context* ftdi);
  int (*usb_reset)(ftdi_context* ftdi);
  int (*set_latency_timer)(ftdi_context* ftdi, unsigned char latency);
  int (*set_bitmode)(ftdi_context* ftdi, unsigned char mask, unsigned char mode);
  int (*tcioflush)(ftdi_context* ftdi);
  int (*write_data)(ftdi_context* ftdi, const unsigned char* buf, int size);
  int (*read_data)(ftdi_context* ftdi, unsigned char* buf, int size);
  const char* (*error_string)(ftdi_context* ftdi);
  // libusb, as libftdi1 brings it.
  uint8_t (*bus_number)(libusb_device* dev);
  uint8_t (*device_address)(libusb_device* dev);
  int (*device_descriptor)(libusb_device* dev, libusb_device_descriptor* desc);
  int (*device_speed)(libusb_device* dev);  // a libusb_speed

  // The device file /dev/bus/usb/BBB/DDD: 0 when this user may read and write it, else errno.
  int (*device_access)(int bus, int address);
  // The driver the kernel has bound to interface `interface` of the device ("ftdi_sio", or
  // "usbfs" for a program), empty when none.
  std::string (*bound_driver)(int bus, int address, int interface);
  // A monotonic clock in microseconds: how long the adapter has not answered.
  uint64_t (*now_us)();
  // The thread sleeps: while a caller polls the status.
  void (*sleep_us)(uint64_t us);
};

// The running system's libftdi1.
inline constexpr const char* kLibraryName = "libftdi1.so.2";

// libftdi1 loaded from `name` (kLibraryName on the running system), or why it cannot be.
std::variant<const Library*, std::string> load_library(const char* name);

}  // namespace pcport::ftdi
