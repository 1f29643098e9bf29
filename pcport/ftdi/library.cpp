/*
 * Loads libftdi1 at run time and fills a table with its functions, adding local ones for device
 * rights, bound drivers, time and sleep. load_library returns the table kept under a name, or
 * opens the library, binds each entry and keeps the result. A failure is returned as a message and
 * not kept, so a later call tries afresh.
 */
#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "pcport/printable.h"

namespace pcport::ftdi {
namespace {

std::string usb_file(int bus, int address) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, address);
  return path;
}

int device_access(int bus, int address) {
  // access() checks with the real user ID, and errno is read only after it has failed.
  return ::access(usb_file(bus, address).c_str(), R_OK | W_OK) == 0 ? 0 : errno;
}

// Gives -1 for a file that is missing or holds no number. No bus or address is negative, so sysfs
// folders without these files, such as those of interfaces, never match.
int read_number(const std::filesystem::path& path) {
  std::ifstream in(path);
  int value = -1;
  in >> value;
  return in ? value : -1;
}

// The device's folder in sysfs is the one whose busnum and devnum are the device's.
std::string bound_driver(int bus, int address, int interface) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/sys/bus/usb/devices", error)) {
    const fs::path dir = entry.path();
    if (read_number(dir / "busnum") != bus || read_number(dir / "devnum") != address) continue;
    // Interface folders are named device:configuration.interface: device "1-4" with interface 0
    // gives "1-4:1.0", in configuration 1.
    const fs::path link = dir.string() + ":1." + std::to_string(interface);
    // The link's target ends in the driver's name. An interface with no driver has no link, which
    // sets `error` and gives the empty string.
    const fs::path driver = fs::read_symlink(link / "driver", error);
    return error ? std::string() : driver.filename().string();
  }
  return {};
}

uint64_t now_us() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleep_us(uint64_t us) {
  ::usleep(static_cast<useconds_t>(us));
}

// Every entry of the table by name, or the name that is missing.
template <typename Fn>
bool bind(void* handle, const char* name, Fn*& entry, std::string& missing) {
  // Fn comes from the table's field, so the field's declaration must match the library function's
  // signature.
  entry = reinterpret_cast<Fn*>(::dlsym(handle, name));
  // Keeps the first missing name only; later ones do not overwrite it.
  if (entry == nullptr && missing.empty()) missing = name;
  return entry != nullptr;
}

}  // namespace

std::variant<const Library*, std::string> load_library(const char* name) {
  // Never destroyed: the machine still uses its table when the session stops it at exit.
  static auto& loaded = *new std::map<std::string, Library>;
  // A map's elements stay where they are as others are added, so pointers handed out earlier
  // remain valid.
  if (auto found = loaded.find(name); found != loaded.end()) return &found->second;
  // RTLD_NOW resolves the library's own symbols here, so a broken installation fails with a
  // message and not in the middle of a later call.
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return "PCPORT_MACHINE=ftdi: libftdi1 cannot be loaded (" + printable(why ? why : name) +
           "); install it with `sudo apt-get install libftdi1-2`";
  }
  Library lib{};
  std::string missing;
  bind(handle, "ftdi_new", lib.new_context, missing);
  bind(handle, "ftdi_free", lib.free_context, missing);
  bind(handle, "ftdi_set_interface", lib.set_interface, missing);
  bind(handle, "ftdi_usb_find_all", lib.find_all, missing);
  bind(handle, "ftdi_list_free", lib.list_free, missing);
  bind(handle, "ftdi_usb_get_strings", lib.get_strings, missing);
  bind(handle, "ftdi_usb_open_dev", lib.open_dev, missing);
  bind(handle, "ftdi_usb_close", lib.close, missing);
  bind(handle, "ftdi_usb_reset", lib.usb_reset, missing);
  bind(handle, "ftdi_set_latency_timer", lib.set_latency_timer, missing);
  bind(handle, "ftdi_set_bitmode", lib.set_bitmode, missing);
  bind(handle, "ftdi_tcioflush", lib.tcioflush, missing);
  bind(handle, "ftdi_write_data", lib.write_data, missing);
  bind(handle, "ftdi_read_data", lib.read_data, missing);
  bind(handle, "ftdi_get_error_string", lib.error_string, missing);
  // dlsym also searches the libraries that the handle's library depends on, so libusb's functions
  // are found without opening it separately.
  bind(handle, "libusb_get_bus_number", lib.bus_number, missing);
  bind(handle, "libusb_get_device_address", lib.device_address, missing);
  bind(handle, "libusb_get_device_descriptor", lib.device_descriptor, missing);
  bind(handle, "libusb_get_device_speed", lib.device_speed, missing);
  // One missing entry rejects the whole library, so users of the table need not test these
  // pointers for null.
  if (!missing.empty()) {
    ::dlclose(handle);
    return "PCPORT_MACHINE=ftdi: " + printable(name) + " lacks " + missing +
           ", so it is older than libftdi1 1.5; install Debian's libftdi1-2";
  }
  lib.device_access = device_access;
  lib.bound_driver = bound_driver;
  lib.now_us = now_us;
  lib.sleep_us = sleep_us;
  // The handle stays open on purpose: the table points into the library's code.
  return &loaded.emplace(name, lib).first->second;
}

}  // namespace pcport::ftdi
