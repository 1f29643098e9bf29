#include "open.h"

#include <cerrno>
#include <cstring>

#include "pcport/printable.h"
#include "ports.h"

namespace pcport::hw {
namespace {

std::string permission_message(const parport& port, const std::string& file, gid_t group,
                               const System& system) {
  std::string name = system.group_name(group);
  if (name.empty()) name = std::to_string(group);
  return describe(port) + ": permission denied on " + printable(file) +
         ", which belongs to group " + printable(name) +
         ". Join that group with `sudo adduser $USER " + printable(name) +
         "`, then log out and in again";
}

std::string busy_message(const parport& port) {
  return describe(port) +
         ": the port is held by another driver, usually the printer driver lp. Unload it with "
         "`sudo modprobe -r lp` and keep it from loading again with "
         "`echo 'install lp /bin/true' | sudo tee /etc/modprobe.d/no-lp.conf`; or end the "
         "program that holds the port";
}

}  // namespace

std::string device_file(const parport& port) {
  if (port.filename && std::strncmp(port.filename, "/dev/parport", 12) == 0) return port.filename;
  return std::string("/dev/") + port.name;
}

std::variant<Hold, std::string> take_port(parport* port, const System& system) {
  // Exclusive access keeps other drivers off the lines while we drive them; the raw I/O
  // methods cannot grant it, so a shared open is the second try.
  for (Hold hold : {Hold::exclusive, Hold::shared}) {
    int capabilities = 0;
    if (system.open(port, hold == Hold::exclusive ? F1284_EXCL : 0, &capabilities) != E1284_OK) {
      continue;
    }
    if (!(capabilities & CAP1284_RAW)) {
      system.close(port);
      return describe(*port) +
             ": the system gives no access to the port's lines one by one, which the board "
             "needs; connect it to a port on the mainboard or on a PCI/PCIe card";
    }
    if (system.claim(port) == E1284_OK) return hold;
    system.close(port);
  }
  return why_refused(*port, system);
}

std::string why_refused(const parport& port, const System& system) {
  std::string file = device_file(port);
  gid_t group = 0;
  int error = system.stat_owner(file.c_str(), &group);
  if (error == ENOENT) {
    return describe(port) + ": there is no device file " + printable(file) +
           "; load the port device driver with `sudo modprobe ppdev` (add ppdev to "
           "/etc/modules to load it at every start)";
  }
  if (error == 0 && !system.may_read_write(file.c_str())) {
    return permission_message(port, file, group, system);
  }
  if (error == 0) error = system.claim_error(file.c_str());
  switch (error) {
    case 0:
      return describe(port) +
             ": libieee1284 could not open the port, though its device file opens; run the "
             "diagnostic pcport_ports to see what the system grants";
    case EBUSY:
      return busy_message(port);
    case EACCES:
    case EPERM:
      return permission_message(port, file, group, system);
    case ENXIO:
    case ENODEV:
      return describe(port) + ": " + printable(file) +
             " has no port behind it; load the port drivers with `sudo modprobe parport_pc "
             "ppdev`";
    default:
      return describe(port) + ": cannot open " + printable(file) + " (" + std::strerror(error) +
             "); run the diagnostic pcport_ports to see what the system grants";
  }
}

std::string no_port_message(const System& system) {
  std::vector<std::string> usb = system.usb_printers();
  if (!usb.empty()) {
    std::string files;
    for (const std::string& file : usb) files += (files.empty() ? "" : ", ") + printable(file);
    return "PCPORT_MACHINE=hw: no parallel port at 0x378, 0x278 or 0x3BC: this computer has "
           "none, only the USB printer adapter " +
           files +
           ", which passes whole print jobs and cannot drive the port's lines one by one. "
           "Connect the board to a real parallel port (on the mainboard or a PCI/PCIe card), "
           "or use the simulated machine (PCPORT_MACHINE=sim)";
  }
  return "PCPORT_MACHINE=hw: no parallel port at 0x378, 0x278 or 0x3BC: this computer has none "
         "(the kernel lists none in /proc/sys/dev/parport). If it has one, enable it in the "
         "firmware setup and load its drivers with `sudo modprobe parport_pc ppdev`; or use the "
         "simulated machine (PCPORT_MACHINE=sim)";
}

std::string no_address_message(const std::vector<parport*>& ports) {
  return "PCPORT_MACHINE=hw: no parallel port at 0x378, 0x278 or 0x3BC; the system's ports are " +
         describe_all(ports) + ". Say which one stands for which address with PCPORT_MAP, e.g. " +
         "PCPORT_MAP=0x378=" + printable(ports.front()->name);
}

}  // namespace pcport::hw
