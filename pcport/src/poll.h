// A caller waiting for the board reads a status register again and again, with nothing
// written in between, until the answer changes. The bus routines never do that (they write
// between any two reads), so a machine can tell the wait apart and let the thread sleep in it.
#pragma once

#include <cstdint>

namespace pcport {

class PollWatch {
 public:
  // A write, a read of another kind or a BIOS call: whatever comes next is no repeat.
  void other_access() {
    address_ = 0;
    repeated_ = false;
  }
  // Whether a read of `address` that answers `value` repeats the last read.
  bool repeats(uint16_t address, uint8_t value) const {
    return address == address_ && value == value_;
  }
  // Whether the last read, of `address`, repeated the one before it.
  bool polled(uint16_t address) const { return repeated_ && address == address_; }
  // Notes a read of status register `address` that answered `value`.
  void saw(uint16_t address, uint8_t value) {
    repeated_ = repeats(address, value);
    address_ = address;
    value_ = value;
  }

 private:
  uint16_t address_ = 0;  // no status register sits at 0
  uint8_t value_ = 0;
  bool repeated_ = false;
};

}  // namespace pcport
