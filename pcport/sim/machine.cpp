#include "machine.h"

#include <array>
#include <memory>

#include "src/backends.h"

namespace pcport::sim {
namespace {

constexpr uint8_t kFloatingStatus = 0x7F;   // inputs float high, busy is inverted by the port
constexpr uint8_t kNoRegister = 0xFF;       // nothing on the bus answers
constexpr uint8_t kNoPrinterStatus = 0x08;  // what the BIOS reports for a printer it lacks

std::array<uint8_t, 3> latch = {0xFF, 0xFF, 0xFF};
int board_index = -1;
std::unique_ptr<Board> board;
Clock clock{Pace::realtime};
std::array<uint16_t, 3> bios = Settings{}.bios;

int index_of(uint16_t base) {
  for (int i = 0; i < 3; ++i) {
    if (kPortBases[i] == base) return i;
  }
  return -1;
}

uint8_t status_of(int index) {
  if (index < 0) return kNoRegister;
  return index == board_index ? board->status() : kFloatingStatus;
}

void sim_write(uint16_t address, uint8_t value) {
  clock.tick();
  int index = index_of(address);
  if (index < 0) return;
  latch[index] = value;
  if (index == board_index) board->on_data_write(value);
}

uint8_t sim_read(uint16_t address) {
  clock.tick();
  int data = index_of(address);
  if (data >= 0) return latch[data];
  return status_of(index_of(static_cast<uint16_t>(address - 1)));
}

// Bits 3 and 6 of the status register inverted, bits 0 to 2 clear: the standard derivation.
uint8_t sim_bios_status(unsigned printer) {
  clock.tick();
  uint16_t base = printer < bios.size() ? bios[printer] : 0;
  if (base == 0) return kNoPrinterStatus;
  return static_cast<uint8_t>((status_of(index_of(base)) ^ 0x48) & 0xF8);
}

// There is no control register to pulse, so initialising only reports the status.
uint8_t sim_bios_init(unsigned printer) {
  return sim_bios_status(printer);
}

uint16_t sim_bios_table(unsigned printer) {
  clock.tick();
  return printer < bios.size() ? bios[printer] : 0;
}

const Machine machine = {sim_write, sim_read, sim_bios_status, sim_bios_init, sim_bios_table};

}  // namespace

Board* machine_board() {
  return board.get();
}

const Clock& machine_clock() {
  return clock;
}

Summary machine_summary() {
  return board ? board->summary() : Summary{};
}

void stop_machine() {
  board_index = -1;
  board.reset();
}

}  // namespace pcport::sim

namespace pcport {

const Machine* make_sim_machine(const Settings& settings, MachineFiles files) {
  sim::stop_machine();
  sim::latch = {0xFF, 0xFF, 0xFF};
  sim::clock = sim::Clock(settings.pace);
  sim::bios = settings.bios;
  if (settings.board_port != 0) {
    sim::board = std::make_unique<sim::Board>(settings, sim::clock, std::move(files));
    sim::board_index = sim::index_of(settings.board_port);
  }
  return &sim::machine;
}

}  // namespace pcport
