// What the real-port machine asks of the system: libieee1284 and a look at the device files.
// The machine reaches both only through this table, so tests can play any system.
#pragma once

#include <ieee1284.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace pcport::hw {

// Who may open a device file.
struct FileOwner {
  uid_t user = 0;
  gid_t group = 0;
  mode_t mode = 0;  // permission bits
};

struct System {
  // libieee1284, same contracts as the library's functions of the same name.
  int (*find_ports)(parport_list* list, int flags);
  void (*free_ports)(parport_list* list);
  int (*open)(parport* port, int flags, int* capabilities);
  int (*close)(parport* port);
  int (*claim)(parport* port);
  void (*release)(parport* port);
  int (*read_data)(parport* port);
  void (*write_data)(parport* port, unsigned char value);
  int (*read_status)(parport* port);
  void (*write_control)(parport* port, unsigned char value);
  // The thread sleeps: in the initialise pulse, and while a caller polls.
  void (*sleep_for)(std::chrono::microseconds time);

  // The device files, to tell why an open failed; libieee1284 does not say.
  bool (*kernel_lists)(const char* port_name);            // a port of the kernel's parport driver
  int (*stat_owner)(const char* path, FileOwner* owner);  // 0, or the errno of stat()
  bool (*may_read_write)(const char* path);               // access(path, R_OK | W_OK)
  std::string (*user_name)(uid_t user);                   // empty when the system has none
  std::string (*group_name)(gid_t group);                 // empty when the system has none
  int (*claim_error)(const char* path);        // errno of opening it and claiming it shared, or 0
  std::vector<std::string> (*usb_printers)();  // device files of USB printer adapters
  bool (*may_use_io_ports)();                  // rights for raw port I/O (root)
};

// The running system.
const System& real_system();

}  // namespace pcport::hw
