/*
 * Writes the adapters' part of the port listing, in up to two searches, each with its own context
 * and list. The first describes what is found under libftdi1's default IDs; the second, made only
 * when the machine is chosen, runs the same choose_adapter as the machine does, so the listing
 * names the adapter that a start would pick, or gives the same message.
 */
#include "listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "adapters.h"
#include "pcport/printable.h"
#include "src/hex.h"

namespace pcport::ftdi {

PortListing list_adapters(const Settings& settings, bool chosen, const Library& lib) {
  PortListing listing;
  ftdi_context* ftdi = lib.new_context();
  if (ftdi == nullptr) return listing;
  ftdi_device_list* list = nullptr;
  std::string error;
  const std::vector<Adapter> adapters = find_adapters(lib, ftdi, &list, 0, 0, error);
  listing.text += "USB adapters (PCPORT_MACHINE=ftdi):\n";
  if (!error.empty()) listing.text += "  libftdi1 could not look for them (" + error + ")\n";
  if (error.empty() && adapters.empty()) listing.text += "  none\n";
  for (const Adapter& a : adapters) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x:%04x", a.vendor, a.product);
    const int access = lib.device_access(a.bus, a.address);
    // `blank` is tested before the empty serial, because a blank chip's serial is empty as well
    // and would otherwise show as "unknown".
    listing.text +=
        "  " + a.chip + " at " + a.position() + " (" + ids + "), serial " +
        (a.blank            ? "none (its EEPROM is blank)"
         : a.serial.empty() ? "unknown"
                            : printable(a.serial)) +
        "\n    " + (a.mpsse ? "MPSSE: can drive the board" : "no MPSSE: cannot drive the board") +
        "; this user may open it: " +
        (access == 0 ? std::string("yes")
                     : "no (" + std::string(std::strerror(access)) +
                           "; the package's udev rule gives it to the user at the seat)") +
        "\n";
  }
  // The adapters' device pointers end with the list; the text above has already taken what it
  // needs.
  if (list != nullptr) lib.list_free(&list);
  lib.free_context(ftdi);
  if (!chosen) return listing;
  // A new search is needed because the choice may name IDs that the default search does not cover.
  ftdi = lib.new_context();
  list = nullptr;
  auto found = choose_adapter(lib, ftdi, &list, settings.ftdi.adapter);
  if (auto* why = std::get_if<std::string>(&found)) {
    // The adapters already described stay in the text; the failure only adds a problem and sets
    // the status.
    listing.problems.push_back(*why);
    listing.status = 1;
  } else {
    listing.text += "PCPORT_MACHINE=ftdi uses " + std::get<Adapter>(found).named() +
                    " as the port at " + hex(settings.ftdi.port) + "\n";
  }
  if (list != nullptr) lib.list_free(&list);
  lib.free_context(ftdi);
  return listing;
}

PortListing list_adapters(const Settings& settings, bool chosen) {
  auto loaded = load_library(kLibraryName);
  if (auto* why = std::get_if<std::string>(&loaded))
    return {.text = {}, .problems = {*why}, .status = 2};
  return list_adapters(settings, chosen, *std::get<const Library*>(loaded));
}

}  // namespace pcport::ftdi
