/*
 * Opens and claims a port for pin-level access, and turns a failure into advice the user can act
 * on. take_port tries exclusive access, then shared; when both fail, why_refused examines the
 * device file to find the cause, and the helpers above word it. The messages for a computer
 * without a usable port are here too. Nothing is kept between calls: the system is reached through
 * the `System` passed in.
 */
#include "open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pcport/printable.h"
#include "ports.h"
#include "src/hex.h"
#include "src/words.h"

namespace pcport::hw {
namespace {

// Four digits at least, with leading zeros: mode 0660 gives "0660".
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

std::string name_or_number(std::string name, unsigned id) {
  return name.empty() ? std::to_string(id) : name;
}

// Chooses between two remedies. Joining the file's group is advised when both group bits are set
// and the group is not root: 0660 & 0060 is 0060, which passes, while 0640 & 0060 is 0040, which
// does not. Otherwise the advice is a device rule that hands the port to group lp.
std::string permission_message(const parport& port, const std::string& file, const FileOwner& owner,
                               const System& system) {
  std::string group = name_or_number(system.group_name(owner.group), owner.group);
  // Joining the file's group helps only where the group may read and write it, and joining
  // group root hands out far more than the port.
  bool group_may = (owner.mode & 0060) == 0060;
  if (group_may && owner.group != 0) {
    return describe(port) + ": permission denied on " + printable(file) +
           ", which belongs to group " + printable(group) +
           ". Join that group with `sudo adduser "
           "$USER " +
           printable(group) + "`, then log out and in again";
  }
  // Reached for group root or for missing group bits; `group_may` tells which, so the text gives
  // the right reason.
  return describe(port) + ": permission denied on " + printable(file) + ", which belongs to " +
         printable(name_or_number(system.user_name(owner.user), owner.user)) + ":" +
         printable(group) + " with mode " + octal(owner.mode) +
         (group_may ? ", and group root is no group to join" : ", so no group may open it") +
         ". Give the port to group lp with a device rule, as "
         "Debian's own rules do: `echo 'SUBSYSTEM==\"ppdev\", GROUP=\"lp\", MODE=\"0660\"' | "
         "sudo tee /etc/udev/rules.d/60-ppdev.rules` and `sudo udevadm trigger`; then join lp "
         "with `sudo adduser $USER lp`, and log out and in again";
}

std::string busy_message(const parport& port, const std::string& file) {
  return describe(port) +
         ": the port is held by another driver or program, which keeps it to itself. End the "
         "program that holds it (`sudo fuser -v " +
         printable(file) + "` names it) or unload the driver, then start again";
}

}  // namespace

// libieee1284's file name is used only if it starts with "/dev/parport" (12 characters). A null,
// empty or different name falls back to "/dev/" and the port's name, so callers get a path to
// examine in every case.
std::string device_file(const parport& port) {
  if (port.filename && std::strncmp(port.filename, "/dev/parport", 12) == 0) return port.filename;
  return std::string("/dev/") + port.name;
}

// On success the caller owns a claimed port and must release it, then close it. On every failing
// path the port is closed again before the text is returned.
std::variant<Hold, std::string> take_port(parport* port, const System& system) {
  // Exclusive access keeps other drivers off the lines while we drive them. The raw I/O
  // methods cannot grant it and say so; ppdev opens even when another driver is on the port,
  // with guessed capabilities, and only the claim fails. Either way a shared open is the
  // second try.
  bool raw_io = false;
  for (bool exclusive : {true, false}) {
    int capabilities = 0;
    int opened = system.open(port, exclusive ? F1284_EXCL : 0, &capabilities);
    if (opened != E1284_OK) {
      // Remembers that the exclusive open was refused as not available, which marks raw I/O. If
      // the shared try then succeeds, the result is `unguarded`; had the first try failed in
      // another way, such as at the claim, it would be `shared`.
      raw_io = exclusive && opened == E1284_NOTAVAIL;
      continue;
    }
    if (system.claim(port) != E1284_OK) {
      system.close(port);
      continue;
    }
    // Checked after the claim, since the capabilities of an unclaimed port may be guesses. A port
    // without raw access is refused at once, with no shared try.
    if (!(capabilities & CAP1284_RAW)) {
      system.release(port);
      system.close(port);
      return describe(*port) +
             ": the system gives no access to the port's lines one by one, which the board "
             "needs; connect it to a port on the mainboard or on a PCI/PCIe card";
    }
    if (exclusive) return Hold::exclusive;
    return raw_io ? Hold::unguarded : Hold::shared;
  }
  // Both tries have closed the port by now, so the probe in why_refused does not collide with our
  // own hold on it.
  return why_refused(*port, system);
}

// Goes from the cheapest test to the most intrusive: does the file exist, may this user read and
// write it, and what does claiming it report. The order matters, because a missing file or plain
// lack of permission gets its own advice before a claim is tried.
std::string why_refused(const parport& port, const System& system) {
  std::string file = device_file(port);
  FileOwner owner;
  int error = system.stat_owner(file.c_str(), &owner);
  if (error == ENOENT) {
    return describe(port) + ": there is no device file " + printable(file) +
           "; load the port device driver with `sudo modprobe ppdev` (add ppdev to "
           "/etc/modules to load it at every start)";
  }
  if (error == 0 && !system.may_read_write(file.c_str())) {
    return permission_message(port, file, owner, system);
  }
  // A stat error other than ENOENT skips the claim and goes into the switch itself; after a good
  // stat, the claim's result decides.
  if (error == 0) error = system.claim_error(file.c_str());
  switch (error) {
    case 0:
      return describe(port) +
             ": libieee1284 could not open the port, though its device file opens; run the "
             "diagnostic pcport_ports to see what the system grants";
    case EBUSY:
    case ENXIO:  // the port is one the kernel lists, so ppdev refused to share it
      return busy_message(port, file);
    case EACCES:
    case EPERM:
      return permission_message(port, file, owner, system);
    case ENODEV:
      return describe(port) + ": " + printable(file) +
             " has no port behind it; load the port drivers with `sudo modprobe parport_pc "
             "ppdev`";
    default:
      return describe(port) + ": cannot open " + printable(file) + " (" + std::strerror(error) +
             "); run the diagnostic pcport_ports to see what the system grants";
  }
}

// A USB printer adapter gets its own message, since a user who sees a printer socket may take it
// for a parallel port.
std::string no_port_message(const System& system) {
  std::vector<std::string> usb = system.usb_printers();
  if (!usb.empty()) {
    std::string files;
    for (const std::string& file : usb) files += (files.empty() ? "" : ", ") + printable(file);
    return "PCPORT_MACHINE=hw: no parallel port at " + port_bases_text() +
           ": this computer has "
           "none, only the USB printer adapter " +
           files +
           ", which passes whole print jobs and cannot drive the port's lines one by one. "
           "Connect the board to a real parallel port (on the mainboard or a PCI/PCIe card), "
           "or use the simulated machine (PCPORT_MACHINE=sim)";
  }
  return "PCPORT_MACHINE=hw: no parallel port at " + port_bases_text() +
         ": this computer has none "
         "(the kernel lists none in /proc/sys/dev/parport). If it has one, enable it in the "
         "firmware setup and load its drivers with `sudo modprobe parport_pc ppdev`; or use the "
         "simulated machine (PCPORT_MACHINE=sim)";
}

// `ports` must not be empty, because the example entry uses the name of its first port. Both the
// listing and the machine's start return earlier when there is none.
std::string no_address_message(const std::vector<parport*>& ports) {
  return "PCPORT_MACHINE=hw: no parallel port at " + port_bases_text() +
         "; the system's ports are " + describe_all(ports) +
         ". Say which one stands for which address with PCPORT_MAP, e.g. " +
         "PCPORT_MAP=" + hex(kPortBases[0]) + "=" + printable(ports.front()->name);
}

}  // namespace pcport::hw
