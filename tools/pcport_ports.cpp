// Shows the parallel ports this computer has, how the real-port machine would reach each one,
// and whether this user may have it: run it before PCPORT_MACHINE=hw. It claims each port for
// a moment and releases it again; it writes no data line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hw_open.h"
#include "hw_ports.h"
#include "hw_system.h"
#include "pcport/settings.h"

namespace {

using namespace pcport::hw;

std::string access_method(const parport& port, const System& system) {
  gid_t group = 0;
  std::string file = device_file(port);
  if (system.stat_owner(file.c_str(), &group) == 0) {
    std::string name = system.group_name(group);
    return "ppdev through " + file + " (group " + (name.empty() ? std::to_string(group) : name) +
           ")";
  }
  if (system.may_use_io_ports()) return "raw port I/O (this user is root)";
  return "none: no device file " + file + " (load it with `sudo modprobe ppdev`)";
}

std::string may_open(parport* port, const System& system) {
  auto taken = take_port(port, system);
  if (auto* error = std::get_if<std::string>(&taken)) return "no: " + *error;
  system.release(port);
  system.close(port);
  return std::get<Hold>(taken) == Hold::exclusive
             ? "yes, exclusively"
             : "yes, shared with another driver (unload lp for exclusive use)";
}

}  // namespace

int main() {
  const System& system = real_system();
  auto parsed = pcport::parse_settings(std::getenv);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "pcport_ports: %s\n", error->c_str());
    return 2;
  }
  const pcport::Settings& settings = std::get<pcport::Settings>(parsed);

  parport_list list{0, nullptr};
  int found = system.find_ports(&list, 0);
  if (found != E1284_OK) {
    std::fprintf(stderr, "pcport_ports: libieee1284 could not list the ports (error %d)\n", found);
    return 2;
  }
  std::vector<parport*> ports = system_ports(list, system);
  int status = 0;
  if (ports.empty()) {
    std::fprintf(stderr, "pcport_ports: %s\n", no_port_message(system).c_str());
    status = 1;
  } else {
    std::printf("Parallel ports of this computer:\n");
    for (parport* port : ports) {
      std::printf("  %s\n    access: %s\n    this user may open it: %s\n", describe(*port).c_str(),
                  access_method(*port, system).c_str(), may_open(port, system).c_str());
    }
    auto assigned = assign_ports(ports, settings.port_map);
    if (auto* error = std::get_if<std::string>(&assigned)) {
      std::fprintf(stderr, "pcport_ports: %s\n", error->c_str());
      status = 2;
    } else {
      const Slots& slots = std::get<Slots>(assigned);
      std::printf("Addresses the programs use%s%s:\n",
                  settings.port_map.empty() ? "" : ", with PCPORT_MAP=", settings.port_map.c_str());
      for (size_t slot = 0; slot < slots.size(); ++slot) {
        std::printf("  %s -> %s\n", hex(kAddresses[slot]).c_str(),
                    slots[slot] ? slots[slot]->name : "no port (writes dropped, reads 0xFF)");
      }
      auto table = settings.bios_set ? settings.bios : bios_order(slots);
      std::printf("BIOS table%s: LPT1 %s, LPT2 %s, LPT3 %s\n",
                  settings.bios_set ? " (PCPORT_BIOS)" : "", hex(table[0]).c_str(),
                  hex(table[1]).c_str(), hex(table[2]).c_str());
      if (slots == Slots{}) {
        std::fprintf(stderr, "pcport_ports: %s\n", no_address_message(ports).c_str());
        status = 1;
      }
    }
  }
  system.free_ports(&list);
  return status;
}
