#include "machine.h"

#include <chrono>
#include <vector>

#include "listing.h"
#include "open.h"
#include "ports.h"
#include "src/bios.h"
#include "src/poll.h"

namespace pcport::hw {
namespace {

// Control register values as the PC holds them: initialise low with select-in on during
// the pulse, both high after it, which is where the BIOS leaves the port.
constexpr uint8_t kControlInitPulse = 0x08;
constexpr uint8_t kControlAfterInit = 0x0C;
constexpr auto kInitPulse = std::chrono::microseconds(100);  // IEEE 1284 asks for 50 us
// A real board does not say when its request will rise, so a poll looks again after this
// sleep: a request that rises meanwhile is seen at most this late, while the buffer plays on
// (a 512-byte buffer lasts 12.8 ms at 320 kbit/s).
constexpr auto kPollNap = std::chrono::microseconds(1000);

const System* os = nullptr;  // the system the machine was built on
parport_list list = {0, nullptr};
bool listed = false;  // `list` holds what find_ports gave
Slots slots{};
std::vector<parport*> claimed;
std::array<uint16_t, 3> table{};
PollWatch poll;

parport* port_at(uint16_t base) {
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    if (kPortBases[slot] == base) return slots[slot];
  }
  return nullptr;
}

uint8_t byte_or_ff(int value) {
  return value < 0 ? 0xFF : static_cast<uint8_t>(value);
}

void write(uint16_t address, uint8_t value) {
  poll.other_access();
  if (parport* port = port_at(address)) os->write_data(port, value);
}

// libieee1284 undoes the port's inversion of the busy line; the PC's register has it.
uint8_t read_register(uint16_t address) {
  if (parport* port = port_at(address)) return byte_or_ff(os->read_data(port));
  if (parport* port = port_at(static_cast<uint16_t>(address - 1))) {
    int status = os->read_status(port);
    return status < 0 ? 0xFF : static_cast<uint8_t>(status ^ S1284_INVERTED);
  }
  return 0xFF;
}

// Once a status register has answered the same twice with nothing written, the caller is
// waiting for it to change: every further read sleeps a little first, one port read each.
uint8_t read(uint16_t address) {
  if (port_at(static_cast<uint16_t>(address - 1)) == nullptr) {
    poll.other_access();
    return read_register(address);
  }
  if (poll.polled(address)) os->sleep_for(kPollNap);
  const uint8_t value = read_register(address);
  poll.saw(address, value);
  return value;
}

uint16_t bios_table(unsigned printer) {
  return printer < table.size() ? table[printer] : 0;
}

uint8_t bios_status(unsigned printer) {
  poll.other_access();
  uint16_t base = bios_table(printer);
  if (base == 0) return bios::kNoPrinterStatus;
  return bios::printer_status(read_register(static_cast<uint16_t>(base + 1)));
}

// libieee1284 takes control lines as line levels: XOR the inverted ones for the register.
uint8_t bios_init(unsigned printer) {
  uint16_t base = bios_table(printer);
  if (base == 0) return bios::kNoPrinterStatus;
  if (parport* port = port_at(base)) {
    os->write_control(port, kControlInitPulse ^ C1284_INVERTED);
    os->sleep_for(kInitPulse);
    os->write_control(port, kControlAfterInit ^ C1284_INVERTED);
  }
  return bios_status(printer);
}

const Machine machine = {
    .write = write,
    .read = read,
    .bios_status = bios_status,
    .bios_init = bios_init,
    .bios_table = bios_table,
};

}  // namespace

namespace {

// Takes down what was built so far; the message says why.
std::string refuse(std::string message) {
  stop();
  return message;
}

}  // namespace

Built start(const Settings& settings, const System& system) {
  stop();
  os = &system;
  int found = os->find_ports(&list, 0);
  if (found != E1284_OK) {
    return refuse("PCPORT_MACHINE=hw: libieee1284 could not list the parallel ports (error " +
                  std::to_string(found) + "); run the diagnostic pcport_ports");
  }
  listed = true;
  std::vector<parport*> ports = system_ports(list, *os);
  if (ports.empty()) return refuse(no_port_message(*os));
  auto assigned = assign_ports(ports, settings.hw.port_map);
  if (auto* error = std::get_if<std::string>(&assigned)) return refuse(*error);
  slots = std::get<Slots>(assigned);
  if (slots == Slots{}) return refuse(no_address_message(ports));
  for (parport* port : slots) {
    if (port == nullptr) continue;
    auto taken = take_port(port, *os);
    if (auto* error = std::get_if<std::string>(&taken)) return refuse(*error);
    claimed.push_back(port);
  }
  table = settings.bios_set ? settings.bios : bios_order(slots);
  return &machine;
}

void stop() {
  if (os == nullptr) return;
  for (parport* port : claimed) {
    os->release(port);
    os->close(port);
  }
  claimed.clear();
  if (listed) os->free_ports(&list);
  listed = false;
  list = {0, nullptr};
  slots = {};
  table = {};
  poll = {};
  os = nullptr;
}

namespace {

Built start_here(const Settings& settings) {
  return start(settings, real_system());
}

PortListing list_here(const Settings& settings, bool) {
  return list_ports(settings, real_system());
}

}  // namespace

const Backend backend = {
    .name = "hw",
    .help = "the real ports",
    .start = start_here,
    .stop = stop,
    .list = list_here,
};

}  // namespace pcport::hw
