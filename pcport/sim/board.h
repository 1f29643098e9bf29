// The simulated decoder board and the clock that paces it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "board_files.h"
#include "pcport/settings.h"
#include "pcport/sim.h"

namespace pcport::sim {

constexpr uint64_t kNever = UINT64_MAX;

// Time of the simulated PC. At virtual pace every platform operation is one microsecond
// (about one ISA bus access); at realtime pace it is the wall clock; at instant pace the
// board does not look at time at all.
class Clock {
  using Wall = std::chrono::steady_clock;

 public:
  explicit Clock(Pace pace);
  void tick() { ++virtual_us_; }  // the machine calls this once per platform operation
  uint64_t now_us() const;
  // The thread sleeps until the wall clock reads `us`: for realtime pace only.
  void sleep_until_us(uint64_t us) const;
  // The moment the wall clock reads `us`, for a timed wait: for realtime pace only.
  Wall::time_point wall_at(uint64_t us) const { return start_ + std::chrono::microseconds(us); }

 private:
  Pace pace_;
  uint64_t virtual_us_ = 0;
  Wall::time_point start_;
};

// The board on one port. The machine hands it every write of that port's data register and
// asks it for the status register; everything else about the board lives behind this.
class Board {
 public:
  // The capture file, when there is one, receives every byte the board takes; the chip
  // starts from the saved state, when there is one, and saves its state at the end.
  Board(const SimSettings& settings, const Clock& clock, BoardFiles files);
  ~Board();  // writes what is left of the capture, the sound and the chip's state
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  void on_data_write(uint8_t latch);  // the PC wrote the data register
  uint8_t status();                   // the status register as the PC reads it now
  // When the board will want data again if no more bytes arrive, in microseconds of the
  // clock; kNever when it wants data already or only the PC can bring that back.
  uint64_t request_rises_at_us() const;
  // At realtime pace the board plays on after the PC's last byte, as a real one does. At the
  // program's end it plays until its buffer is empty (`wait`, until the program's stop ends
  // the wait), or stops where it is and its sound is cut; at the other paces it plays out
  // what it holds at once when it is unplugged.
  void end(bool wait);
  Summary summary() const;
  uint8_t reg(uint8_t index) const;  // two-wire register file
  void flush_capture();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pcport::sim
