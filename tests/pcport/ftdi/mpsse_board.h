// An FT232H or FT2232H in MPSSE mode wired to the simulated decoder board, as the README's
// wiring table wires a real one: it runs the commands a host writes to the adapter, drives the
// board's clock and data lines with what they do, and answers what a real adapter answers.
// Time is modelled: clocked bits take their time at the clock rate set, a wait on the data
// request lets the board play until it rises, and the host's own time passes by advance_us().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pcport/settings.h"
#include "pcport/sim.h"

namespace pcport_test {

enum class MpsseChip { ft232h, ft2232h };  // the FT2232H has no open-drain command (0x9E)

// ADBUS pins and the board's lines they are wired to.
inline constexpr uint8_t kAdbusClock = 0x01;    // ADBUS0 (TCK): the clock line
inline constexpr uint8_t kAdbusDataOut = 0x02;  // ADBUS1 (TDI): drives the data line
inline constexpr uint8_t kAdbusDataIn = 0x04;   // ADBUS2 (TDO): the data line read back
inline constexpr uint8_t kAdbusRequest = 0x20;  // ADBUS5 (GPIOL1): the data request

// libftdi's ftdi_set_bitmode modes the model knows.
inline constexpr uint8_t kBitmodeReset = 0x00;
inline constexpr uint8_t kBitmodeMpsse = 0x02;

struct MpsseCounts {
  uint64_t commands = 0;      // commands run
  uint64_t bytes_out = 0;     // whole bytes clocked out on the data line
  uint64_t bits_out = 0;      // bits clocked out, of bytes and bit commands
  uint64_t waits = 0;         // waits on the request pin
  uint64_t waited_ns = 0;     // modelled time spent in those waits
  uint64_t bad_commands = 0;  // commands answered 0xFA
};

class MpsseBoard {
 public:
  // The board as `board` makes it (its port is ignored: the adapter is its port). At instant
  // pace the board takes every byte at once; at any other pace it plays on the modelled clock.
  explicit MpsseBoard(const pcport::Settings& board, MpsseChip chip = MpsseChip::ft232h);
  ~MpsseBoard();
  MpsseBoard(const MpsseBoard&) = delete;
  MpsseBoard& operator=(const MpsseBoard&) = delete;

  // The control requests: ftdi_set_bitmode (entering MPSSE makes the pins of `mask` outputs
  // driving 0; leaving it releases every pin, so the lines float high, a wait ends and the
  // commands not yet run go out as serial data), and
  // ftdi_tcioflush (drops the commands not yet run and the answers not yet read; a wait that
  // is running goes on).
  void set_bitmode(uint8_t mask, uint8_t mode);
  void purge();

  // Bulk OUT: the commands run at once as far as they go; a command cut short waits for the
  // rest, and a wait on the request that only the host can end holds everything after it.
  // Outside MPSSE mode the bytes are dropped.
  void write(const uint8_t* bytes, size_t len);
  void write(const std::vector<uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
  // Bulk IN: up to `max` answer bytes, taken (without the two modem status bytes of a packet).
  size_t read(uint8_t* out, size_t max);
  std::vector<uint8_t> read_all();
  size_t answers_ready() const;
  size_t pending() const;  // command bytes written and not yet run
  // Stopped in a wait on the request pin that no passing time ends (the chip stopped asking).
  bool stuck() const;

  // Modelled time passes outside the adapter (the host, the bus); a wait may end in it.
  void advance_us(uint64_t us);
  uint64_t now_ns() const;
  uint32_t clock_hz() const;  // TCK as the clock commands set it

  const MpsseCounts& counts() const;
  pcport::Summary summary() const;  // the board's counters
  uint8_t board_register(uint8_t index) const;
  // Every byte the board has taken from the stream, in order.
  const std::vector<uint8_t>& received() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pcport_test
