// Runs inside the guest as root: lists the FTDI adapters through libftdi1 alone, with the
// strings it reads from each, on "guest:" lines. The road through the kernel's USB core
// without the project's machine on it.
//   ftdi_probe list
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

}  // namespace

int main(int argc, char** argv) {
  Context ftdi(ftdi_new(), ftdi_free);
  if (!ftdi) return 1;
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) return list(ftdi.get());
  std::fprintf(stderr, "usage: ftdi_probe list\n");
  return 64;
}
