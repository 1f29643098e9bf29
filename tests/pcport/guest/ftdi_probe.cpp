// Runs inside the guest: meets the emulated adapter through libftdi1 alone, as a first proof
// of the road through the kernel's USB core, and prints what it found on "guest:" lines.
//   ftdi_probe list          every FTDI adapter libftdi1 finds: maker, product, serial
//   ftdi_probe open DEVICE   opens the adapter of libftdi's device string ("s:0x0403:0x6014:
//                            SERIAL") and prints the chip type libftdi1 tells
//   ftdi_probe pins DEVICE   opens it, enters MPSSE and reads the low byte's pins
#include <ftdi.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using Context = std::unique_ptr<ftdi_context, decltype(&ftdi_free)>;

int fail(ftdi_context* ftdi, const char* what) {
  std::fprintf(stderr, "ftdi_probe: %s: %s\n", what, ftdi_get_error_string(ftdi));
  return 1;
}

int list(ftdi_context* ftdi) {
  ftdi_device_list* devices = nullptr;
  int found = ftdi_usb_find_all(ftdi, &devices, 0, 0);
  if (found < 0) return fail(ftdi, "find");
  std::printf("guest: %d adapters\n", found);
  for (ftdi_device_list* device = devices; device; device = device->next) {
    char maker[64] = "", product[64] = "", serial[64] = "";
    if (ftdi_usb_get_strings(ftdi, device->dev, maker, sizeof maker, product, sizeof product,
                             serial, sizeof serial) < 0) {
      ftdi_list_free(&devices);
      return fail(ftdi, "strings");
    }
    std::printf("guest: %s, %s, serial %s\n", maker, product, serial);
  }
  ftdi_list_free(&devices);
  return 0;
}

int open_adapter(ftdi_context* ftdi, const char* device) {
  if (ftdi_usb_open_string(ftdi, device) < 0) return fail(ftdi, "open");
  std::printf("guest: opened, chip type %d\n", ftdi->type);
  return 0;
}

int pins(ftdi_context* ftdi, const char* device) {
  if (open_adapter(ftdi, device) != 0) return 1;
  if (ftdi_set_latency_timer(ftdi, 1) < 0 || ftdi_set_bitmode(ftdi, 0, BITMODE_RESET) < 0 ||
      ftdi_set_bitmode(ftdi, 0x0B, BITMODE_MPSSE) < 0 || ftdi_tcioflush(ftdi) < 0) {
    return fail(ftdi, "set up");
  }
  unsigned char read_low[] = {0x81, 0x87};
  if (ftdi_write_data(ftdi, read_low, sizeof read_low) != sizeof read_low) {
    return fail(ftdi, "write");
  }
  unsigned char value = 0;
  int got = 0;
  for (int tries = 0; got == 0 && tries < 1000; ++tries) got = ftdi_read_data(ftdi, &value, 1);
  if (got != 1) return fail(ftdi, "read");
  std::printf("guest: pins 0x%02x\n", value);
  ftdi_usb_close(ftdi);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Context ftdi(ftdi_new(), ftdi_free);
  if (!ftdi) return 1;
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) return list(ftdi.get());
  if (argc == 3 && std::strcmp(argv[1], "open") == 0) {
    if (open_adapter(ftdi.get(), argv[2]) != 0) return 1;
    ftdi_usb_close(ftdi.get());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "pins") == 0) return pins(ftdi.get(), argv[2]);
  std::fprintf(stderr, "usage: ftdi_probe list | open DEVICE | pins DEVICE\n");
  return 64;
}
