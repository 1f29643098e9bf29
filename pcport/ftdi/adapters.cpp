/*
 * Finds FTDI adapters on USB, settles on one and opens it, turning each failure into a message the
 * user can act on. choose_adapter gets its list from find_adapters, narrows it by the user's
 * choice and accepts a result only when exactly one adapter with an MPSSE engine is left.
 * open_adapter then takes that adapter and returns an empty string on success. An Adapter borrows
 * its device pointer from the libftdi1 list, so the caller keeps that list until the adapter has
 * been opened.
 */
#include "adapters.h"

#include <cstdio>
#include <optional>

#include "pcport/printable.h"
#include "src/adapter_choice.h"

namespace pcport::ftdi {
namespace {

const std::string kMachine = "PCPORT_MACHINE=ftdi: ";

// The chip by the device's release number, as libftdi1 tells them apart.
const char* chip_name(uint16_t release, bool& mpsse) {
  mpsse = release == 0x0700 || release == 0x0800 || release == 0x0900;
  switch (release) {
    case 0x0200:
      return "FT8U232AM";
    case 0x0400:
      return "FT232BM";
    case 0x0500:
      return "FT2232C";
    case 0x0600:
      return "FT232R";
    case 0x0700:
      return "FT2232H";
    case 0x0800:
      return "FT4232H";
    case 0x0900:
      return "FT232H";
    case 0x1000:
      return "FT230X";
    default:
      return "FTDI chip of an unknown kind";
  }
}

// Kind 'd' compares the place on the bus, 's' the IDs and the serial, the rest the IDs alone. An
// adapter whose serial could not be read has an empty one, so a choice by a non-empty serial
// passes it over.
bool matches(const Adapter& a, const AdapterChoice& c) {
  switch (c.kind) {
    case 'd':
      return a.bus == c.bus && a.address == c.address;
    case 's':
      return a.vendor == c.vendor && a.product == c.product && a.serial == c.serial;
    default:
      return a.vendor == c.vendor && a.product == c.product;
  }
}

std::string described(const std::vector<Adapter>& adapters) {
  std::string text;
  for (const Adapter& a : adapters) {
    if (!text.empty()) text += ", ";
    text += a.chip + " at " + a.position();
    if (!a.serial.empty()) text += " serial " + printable(a.serial);
  }
  return text;
}

std::string no_mpsse(const Adapter& a) {
  return kMachine + a.named() + " has no MPSSE engine to clock the board's lines; use an " +
         "FT232H or FT2232H adapter";
}

}  // namespace

std::string Adapter::position() const {
  // Both numbers come from libusb as single bytes, so the longest text is "d:255/255", ten
  // characters with the terminator.
  char text[24];
  std::snprintf(text, sizeof text, "d:%03d/%03d", bus, address);
  return text;
}

std::string Adapter::named() const {
  return "the " + chip + " at " + position();
}

std::vector<Adapter> find_adapters(const Library& lib, ftdi_context* ftdi, ftdi_device_list** list,
                                   int vendor, int product, std::string& error) {
  std::vector<Adapter> adapters;
  const int found = lib.find_all(ftdi, list, vendor, product);
  if (found < 0) {
    // A negative count is a failure and zero is not: no adapters gives an empty vector with
    // `error` left empty, which is how callers tell the two apart.
    error = printable(lib.error_string(ftdi));
    return adapters;
  }
  for (ftdi_device_list* item = *list; item != nullptr; item = item->next) {
    Adapter a;
    a.device = item->dev;
    a.bus = lib.bus_number(item->dev);
    a.address = lib.device_address(item->dev);
    libusb_device_descriptor desc{};
    // When the descriptor cannot be read, the IDs stay 0, the chip name empty and `mpsse` false,
    // so the adapter is still listed but is not picked for use.
    if (lib.device_descriptor(item->dev, &desc) == 0) {
      a.vendor = desc.idVendor;
      a.product = desc.idProduct;
      a.chip = chip_name(desc.bcdDevice, a.mpsse);
      // String index 0 in a USB descriptor means that the device has no such string.
      a.blank = desc.iSerialNumber == 0;
    }
    char serial[128] = "";
    // The serial needs the device opened; without the right to it, it stays unknown.
    if (!a.blank &&
        lib.get_strings(ftdi, item->dev, nullptr, 0, nullptr, 0, serial, sizeof serial) == 0) {
      a.serial = serial;
    }
    adapters.push_back(a);
  }
  return adapters;
}

std::variant<Adapter, std::string> choose_adapter(const Library& lib, ftdi_context* ftdi,
                                                  ftdi_device_list** list,
                                                  const std::string& choice) {
  std::optional<AdapterChoice> chosen;
  if (!choice.empty()) {
    chosen = parse_adapter_choice(choice);
    if (!chosen)
      return "PCPORT_FTDI=\"" + printable(choice) + "\" is not valid: expected " +
             kAdapterChoiceForms;
  }
  std::string error;
  // A choice by IDs or serial searches under the IDs it names, which may differ from FTDI's own. A
  // place carries no IDs, so it searches with 0 and 0, libftdi1's way of asking for its default
  // ones.
  const bool own_ids = chosen && chosen->kind != 'd';
  std::vector<Adapter> all = find_adapters(lib, ftdi, list, own_ids ? chosen->vendor : 0,
                                           own_ids ? chosen->product : 0, error);
  if (!error.empty()) {
    return kMachine + std::string("libftdi1 could not look for adapters on USB (") + error +
           "); check that USB works (`lsusb`)";
  }
  if (all.empty()) {
    return kMachine + std::string("no FT232H or FT2232H adapter is plugged in") +
           (own_ids ? " with the IDs PCPORT_FTDI names" : "") +
           "; plug one in (pcport_ports lists what is found)";
  }
  std::vector<Adapter> candidates;
  for (const Adapter& a : all) {
    if (!chosen || matches(a, *chosen)) candidates.push_back(a);
  }
  if (candidates.empty()) {
    return "PCPORT_FTDI=\"" + printable(choice) + "\": no such adapter; found " + described(all) +
           "; name one of them";
  }
  if (chosen) {
    // Ambiguity is judged before the engine: a choice that fits an FT232R and an FT232H under the
    // same IDs is refused, though only one of them could be used.
    if (candidates.size() > 1) {
      return "PCPORT_FTDI=\"" + printable(choice) + "\" names " +
             std::to_string(candidates.size()) + " adapters (" + described(candidates) +
             "); name one by its serial (s:) or its place (d:)";
    }
    if (!candidates[0].mpsse) return no_mpsse(candidates[0]);
    return candidates[0];
  }
  // With no choice made, adapters without an engine do not count as rivals: an FT232R beside one
  // FT232H leaves the FT232H as the answer, and only two usable ones force the user to choose.
  std::vector<Adapter> usable;
  for (const Adapter& a : candidates) {
    if (a.mpsse) usable.push_back(a);
  }
  // candidates[0] exists here: `all` was not empty, and without a choice each of its adapters
  // became a candidate.
  if (usable.empty()) return no_mpsse(candidates[0]);
  if (usable.size() > 1) {
    return kMachine + std::string("several adapters are plugged in (") + described(usable) +
           "); choose one with PCPORT_FTDI=" + usable[0].position();
  }
  return usable[0];
}

std::string open_adapter(const Library& lib, ftdi_context* ftdi, const Adapter& adapter) {
  // The board is wired to the first channel (ADBUS) of a chip with two or four.
  if (adapter.chip != "FT232H") lib.set_interface(ftdi, INTERFACE_A);
  const int opened = lib.open_dev(ftdi, adapter.device);
  if (opened == 0) return {};
  const std::string why = printable(lib.error_string(ftdi));
  char file[32];
  std::snprintf(file, sizeof file, "/dev/bus/usb/%03d/%03d", adapter.bus, adapter.address);
  // The causes are tried in turn: first the rights on the device file, then whoever holds the
  // interface, and only then libftdi1's own words. device_access gives a positive errno, so it
  // compares directly with EACCES and EPERM.
  const int access = lib.device_access(adapter.bus, adapter.address);
  if (access == EACCES || access == EPERM) {
    return kMachine + std::string("no permission to open ") + adapter.named() + " (" + file +
           "); install the udev rule of the museload package (or copy " +
           "60-museload-ftdi.rules into /etc/udev/rules.d/), then unplug the adapter and plug " +
           "it in again";
  }
  // Interface 0 is the first channel, the one INTERFACE_A selects.
  const std::string driver = lib.bound_driver(adapter.bus, adapter.address, 0);
  // The kernel shows "usbfs" as the driver when a program in user space has claimed the interface,
  // so there is no module to unload, only a program to end.
  if (driver == "usbfs") {
    return kMachine + adapter.named() + " is held by another program; end it (`sudo fuser -v " +
           file + "` names it) and start again";
  }
  if (!driver.empty()) {
    return kMachine + "the kernel's driver " + printable(driver) + " holds " + adapter.named() +
           " and libftdi1 could not detach it (" + why + "); unload it with `sudo modprobe -r " +
           printable(driver) + "`, then start again";
  }
  return kMachine + "libftdi1 could not open " + adapter.named() + " (" + why +
         "); unplug the adapter, plug it in again and start again";
}

}  // namespace pcport::ftdi
