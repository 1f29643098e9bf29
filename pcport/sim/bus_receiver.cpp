#include "bus_receiver.h"

namespace pcport::sim {

BusReceiver::BusReceiver(uint8_t address, bool never_ack, Chip& chip)
    : address_(address), never_ack_(never_ack), chip_(chip) {}

void BusReceiver::start() {
  state_ = State::address;
  clocks_ = 0;
  shift_ = 0;
  pull_low_ = false;
}

void BusReceiver::stop() {
  state_ = State::ignoring;
  pull_low_ = false;
}

bool BusReceiver::abandon() {
  const bool was_in = state_ != State::ignoring;
  stop();
  return was_in;
}

// assert: clock was low, is high now
void BusReceiver::clock_rose(bool data) {
  if (state_ == State::ignoring) return;
  ++clocks_;
  if (state_ == State::reading) {
    if (clocks_ == 9) master_acked_ = !data;
  } else if (clocks_ <= 8) {
    shift_ = static_cast<uint8_t>(shift_ << 1 | data);
  }
}

// assert: clock was high, is low now; the board changes its data line only here
void BusReceiver::clock_fell() {
  if (state_ == State::ignoring) return;
  if (clocks_ == 8) {
    byte_done();
  } else if (clocks_ == 9) {
    ninth_clock_done();
  } else if (state_ == State::reading && clocks_ > 0) {
    pull_low_ = !(out_ >> (7 - clocks_) & 1);
  }
}

// assert: eight bits have been clocked; clock is low
void BusReceiver::byte_done() {
  if (state_ == State::reading) {
    pull_low_ = false;  // the master acknowledges or not on the ninth clock
    return;
  }
  if (state_ == State::address) {
    // A chip just out of reset may leave its own address unanswered.
    if (shift_ >> 1 != address_ || never_ack_ || !chip_.answer_address()) {
      ++not_acked_;
      state_ = State::ignoring;
      return;
    }
    ++acked_;
    state_ = shift_ & 1 ? State::reading : State::writing;
    index_next_ = true;
    master_acked_ = true;  // reading starts with the byte at the current index
  } else if (index_next_) {
    index_ = shift_;
    index_next_ = false;
  } else {
    chip_.write(index_++, shift_);
  }
  pull_low_ = true;
}

// assert: the acknowledge clock has ended; clock is low
void BusReceiver::ninth_clock_done() {
  clocks_ = 0;
  pull_low_ = false;
  if (state_ != State::reading) return;
  if (!master_acked_) {
    state_ = State::ignoring;
    return;
  }
  out_ = chip_.read(index_++);
  pull_low_ = !(out_ & 0x80);
}

}  // namespace pcport::sim
