#include "machine.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <memory>

#include "pcport/ending.h"
#include "src/bios.h"
#include "src/poll.h"

namespace pcport::sim {
namespace {

constexpr uint8_t kFloatingStatus = 0x7F;  // inputs float high, busy is inverted by the port
constexpr uint8_t kNoRegister = 0xFF;      // nothing on the bus answers
// The longest sleep in one poll: short beside what a buffer of 512 bytes plays at 320 kbit/s
// (12.8 ms), and short enough that a caller polling between looks at its own events (the
// desktop program every 10 ms) still looks in time.
constexpr uint64_t kLongestNapUs = 4000;

std::array<uint8_t, 3> latch = {0xFF, 0xFF, 0xFF};
int board_index = -1;
std::unique_ptr<Board> board;
Clock clock{Pace::realtime};
std::array<uint16_t, 3> bios = Settings{}.bios;
bool naps = false;  // realtime pace: a poll sleeps until its answer can change
PollWatch poll;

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

// A status read that repeats the last one sleeps until the board's request rises, so a
// caller waiting for it costs no processor time; at most kLongestNapUs at a time.
uint8_t read_status(uint16_t address, int index) {
  uint8_t value = status_of(index);
  if (naps && poll.repeats(address, value)) {
    const uint64_t rises = index == board_index ? board->request_rises_at_us() : kNever;
    clock.sleep_until_us(std::min(rises, clock.now_us() + kLongestNapUs));
    value = status_of(index);
  }
  poll.saw(address, value);
  return value;
}

void sim_write(uint16_t address, uint8_t value) {
  clock.tick();
  poll.other_access();
  int index = index_of(address);
  if (index < 0) return;
  latch[index] = value;
  if (index == board_index) board->on_data_write(value);
}

uint8_t sim_read(uint16_t address) {
  clock.tick();
  const int data = index_of(address);
  const int status = index_of(static_cast<uint16_t>(address - 1));
  if (status >= 0) return read_status(address, status);
  poll.other_access();
  return data >= 0 ? latch[data] : kNoRegister;
}

uint8_t sim_bios_status(unsigned printer) {
  clock.tick();
  poll.other_access();
  uint16_t base = printer < bios.size() ? bios[printer] : 0;
  if (base == 0) return bios::kNoPrinterStatus;
  return bios::printer_status(status_of(index_of(base)));
}

// There is no control register to pulse, so initialising only reports the status.
uint8_t sim_bios_init(unsigned printer) {
  return sim_bios_status(printer);
}

uint16_t sim_bios_table(unsigned printer) {
  clock.tick();
  poll.other_access();
  return printer < bios.size() ? bios[printer] : 0;
}

const Machine machine = {
    .write = sim_write,
    .read = sim_read,
    .bios_status = sim_bios_status,
    .bios_init = sim_bios_init,
    .bios_table = sim_bios_table,
};

void build(const Settings& settings, BoardFiles files) {
  stop_machine();
  latch = {0xFF, 0xFF, 0xFF};
  clock = Clock(settings.sim.pace);
  bios = settings.bios;
  naps = settings.sim.pace == Pace::realtime;
  poll = {};
  if (settings.sim.board_port != 0) {
    board = std::make_unique<Board>(settings.sim, clock, std::move(files));
    board_index = index_of(settings.sim.board_port);
  }
}

// The simulated PC is always there: only a file of its board can refuse the start.
Built start(const Settings& settings) {
  auto files = open_board_files(settings.sim);
  if (auto* error = std::get_if<std::string>(&files)) return *error;
  std::get<BoardFiles>(files).commit();
  build(settings, std::move(std::get<BoardFiles>(files)));
  return &machine;
}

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

void machine_play_out() {
  if (board) board->end(true);
}

namespace {

// The program's word on its end (pcport/ending.h): without one the end waits for the board.
void settle() {
  using Hook = decltype(&pcport_ending_waits);
  const auto hook = reinterpret_cast<Hook>(::dlsym(RTLD_DEFAULT, "pcport_ending_waits"));
  if (board) board->end(hook == nullptr || hook() != 0);
}

}  // namespace

const Backend backend = {
    .name = "sim",
    .help = "a simulated PC with a simulated board on LPT1",
    .start = start,
    .stop = stop_machine,
    .summary = machine_summary,
    .settle = settle,
};

}  // namespace pcport::sim
