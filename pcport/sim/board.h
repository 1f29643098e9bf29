// The simulated decoder board and the clock that paces it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "board_files.h"
#include "pcport/settings.h"
#include "pcport/sim.h"

namespace pcport::sim {

constexpr uint64_t kNever = UINT64_MAX;

// Time of the simulated PC. At virtual pace every platform operation is one microsecond
// (about one ISA bus access); at realtime pace it is the wall clock; at instant pace the
// board does not look at time at all. Kept in nanoseconds, for the bus's timing.
class Clock {
  using Wall = std::chrono::steady_clock;

 public:
  explicit Clock(Pace pace);
  void tick() { virtual_ns_ += 1000; }  // the machine calls this once per platform operation
  // A model of other hardware (the USB adapter) moves virtual time to its own present.
  void advance_to_ns(uint64_t ns) { virtual_ns_ = ns > virtual_ns_ ? ns : virtual_ns_; }
  uint64_t now_ns() const;
  uint64_t now_us() const { return now_ns() / 1000; }
  // The thread sleeps until the wall clock reads `us`: for realtime pace only.
  void sleep_until_us(uint64_t us) const;
  // The moment the wall clock reads `us`, for a timed wait: for realtime pace only.
  Wall::time_point wall_at(uint64_t us) const { return start_ + std::chrono::microseconds(us); }

 private:
  Pace pace_;
  uint64_t virtual_ns_ = 0;
  Wall::time_point start_;
};

// How an adapter's pin drives one of the board's lines.
enum class Drive : uint8_t { low, released, high };

// The electrical side of the board's lines beyond the levels driven.
struct Wiring {
  // How long a line let go of takes to rise through its pull-up past the high threshold; the
  // port's drivers (and the interface behind them) give their edges within an access: 0.
  uint64_t pull_up_rise_ns = 0;
  // The bus receiver refuses what breaks the bus's timing, and its output follows the clock
  // as late as the chip may, where time is modelled (virtual pace).
  bool timed_bus = true;
};

// The board on one port. The machine hands it every write of that port's data register and
// asks it for the status register; everything else about the board lives behind this.
class Board {
 public:
  // The capture file, when there is one, receives every byte the board takes; the chip
  // starts from the saved state, when there is one, and saves its state at the end.
  Board(const SimSettings& settings, const Clock& clock, BoardFiles files, Wiring wiring = {});
  ~Board();  // writes what is left of the capture, the sound and the chip's state
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // The PC wrote the data register: its 1 lets a line go high at once (a wired AND with the
  // board's open-drain output, through the port's interface), its 0 pulls the line low.
  void on_data_write(uint8_t latch);
  // An adapter's pins drive the lines: a released line rises through its pull-up, and a line
  // driven high while the board pulls it low is contention. At the clock's present.
  void on_lines(Drive clock, Drive data);
  uint8_t status();  // the status register as the PC reads it now
  // When the board will want data again if no more bytes arrive, in microseconds of the
  // clock; kNever when it wants data already or only the PC can bring that back.
  uint64_t request_rises_at_us() const;
  // At realtime pace the board plays on after the PC's last byte, as a real one does. At the
  // program's end it plays until its buffer is empty (`wait`, until the program's stop ends
  // the wait), or stops where it is and its sound is cut; at the other paces it plays out
  // what it holds at once when it is unplugged.
  void end(bool wait);
  Summary summary() const;
  // Times a line driven high met the board pulling it low.
  uint64_t contentions() const;
  // Bus transactions the receiver dropped out of for their timing, and what it first refused,
  // with the time (empty when nothing).
  uint64_t bus_refused() const;
  const std::string& first_bus_refusal() const;
  uint8_t reg(uint8_t index) const;  // two-wire register file
  void flush_capture();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pcport::sim
