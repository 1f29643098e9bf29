// An FT232H or FT2232H in MPSSE mode wired to the simulated decoder board, as the README's
// wiring table wires a real one: it runs the commands a host writes to the adapter, drives the
// board's lines with what they do, and answers what a real adapter answers, on a modelled
// clock in nanoseconds. The engine runs beside the host: every command takes its time, its
// bytes wait in the chip's buffer until it has run, its answers wait in the chip until a
// "send now", a full packet or the latency timer lets them go, and the host's own time passes
// by advance_to_ns().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pcport/settings.h"
#include "pcport/sim.h"

namespace pcport_test {

enum class MpsseChip { ft232h, ft2232h };  // the FT2232H has no open-drain command (0x9E)
enum class UsbSpeed { high, full };

// The lines as silicon has them: a released line rises through its pull-up, the board's bus
// receiver refuses what breaks the bus's timing and its output follows the clock as late as
// the chip may. `ideal` has edges at once and no timing to meet.
enum class LineModel { ideal, silicon };

// ADBUS pins and the board's lines they are wired to.
inline constexpr uint8_t kAdbusClock = 0x01;    // ADBUS0 (TCK): the clock line
inline constexpr uint8_t kAdbusDataOut = 0x02;  // ADBUS1 (TDI): drives the data line
inline constexpr uint8_t kAdbusDataIn = 0x04;   // ADBUS2 (TDO): the data line, on the same wire
inline constexpr uint8_t kAdbusRequest = 0x20;  // ADBUS5 (GPIOL1): the data request

// libftdi's ftdi_set_bitmode modes the model knows.
inline constexpr uint8_t kBitmodeReset = 0x00;
inline constexpr uint8_t kBitmodeMpsse = 0x02;

// One command that sets or reads the pins, or sets the engine up, lasts this long on the chip:
// FTDI's AN_113 repeats "set the low byte" four times to hold a start for 600 ns. The fastest
// such figure is the strictest for a level held by repeated commands.
inline constexpr uint64_t kCommandNs = 150;

struct MpsseCounts {
  uint64_t commands = 0;      // commands run
  uint64_t bytes_out = 0;     // whole bytes clocked out on the data line
  uint64_t bits_out = 0;      // bits clocked out, of bytes and bit commands
  uint64_t waits = 0;         // waits on the request pin
  uint64_t waited_ns = 0;     // modelled time spent in those waits
  uint64_t bad_commands = 0;  // commands answered 0xFA
  uint64_t serial_bytes = 0;  // bytes sent as serial data on ADBUS0 outside MPSSE mode
};

class MpsseBoard {
 public:
  // The board as `board` makes it (its port is ignored: the adapter is its port). At instant
  // pace the board takes every byte at once; at any other pace it plays on the modelled clock.
  explicit MpsseBoard(const pcport::Settings& board, MpsseChip chip = MpsseChip::ft232h,
                      UsbSpeed speed = UsbSpeed::high, LineModel lines = LineModel::silicon);
  ~MpsseBoard();
  MpsseBoard(const MpsseBoard&) = delete;
  MpsseBoard& operator=(const MpsseBoard&) = delete;

  // The control requests, at the host's present: ftdi_set_bitmode (entering MPSSE makes the
  // pins of `mask` outputs driving 0; leaving it lets every pin go, so the lines float high, a
  // wait ends, and the bytes not yet run go out as serial data on ADBUS0 at 9600 baud, as
  // everything written afterwards does), ftdi_tcioflush (drops the bytes not yet run and the
  // answers not yet read; a command that is running goes on).
  void set_bitmode(uint8_t mask, uint8_t mode);
  void purge();

  // Bulk OUT: the chip takes a packet only while its buffer has room for all of it (1 KiB on
  // the FT232H, 4 KiB on the FT2232H). room() is that room now; write() puts up to room()
  // bytes in, which run as the engine comes to them.
  size_t room();
  void write(const uint8_t* bytes, size_t len);
  void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
  // Bulk IN: the answers the chip lets go by now, taken (without the modem status bytes).
  size_t read(uint8_t* out, size_t max);
  std::vector<uint8_t> read_all();
  size_t answers_ready();
  // The latency timer ran out for an IN request: what the chip holds goes now.
  void release_held();
  size_t packet_size() const;  // the bulk packets' size at the speed the chip runs
  size_t pending() const;      // command bytes written and not yet run
  // Stopped in a wait on the request pin that no passing time ends (the chip stopped asking).
  bool stuck() const;

  // The host's time passes; the engine runs, and a wait may end.
  void advance_to_ns(uint64_t ns);
  void advance_us(uint64_t us) { advance_to_ns(now_ns() + us * 1000); }
  uint64_t now_ns() const;  // the host's present
  // When the engine next does something the host may see without the host doing anything (a
  // command ends, a wait ends, answers are let go), or kNever.
  uint64_t next_change_ns();
  // Runs everything written and lets its answers go: the engine's own end (tests only).
  void finish();
  uint32_t clock_hz() const;  // TCK as the clock commands set it

  const MpsseCounts& counts() const;
  pcport::Summary summary() const;  // the board's counters
  uint64_t contentions() const;     // a pin driven high met the board pulling the line low
  uint64_t bus_refused() const;     // bus transactions the board refused for their timing
  const std::string& first_bus_refusal() const;
  uint8_t board_register(uint8_t index) const;
  // Every byte the board has taken from the stream, in order.
  const std::vector<uint8_t>& received() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline constexpr uint64_t kNever = UINT64_MAX;

}  // namespace pcport_test
