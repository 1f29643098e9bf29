// The board's lines as a Value Change Dump (IEEE 1364) on the modelled time, in nanoseconds,
// for logic analyser software: PulseView, GTKWave, sigrok-cli -I vcd. The wires as the board
// sees them (clock, data, request) and what the PC or adapter drives on the first two (0, 1,
// or z where it lets the line go).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "src/output.h"

namespace pcport::sim {

class LineDump {
 public:
  enum Signal : uint8_t { kClock, kData, kRequest, kDriveClock, kDriveData, kSignals };
  using Values = std::array<char, kSignals>;  // '0', '1' or 'z' each

  // Writes the header and the values the lines start with, at `at_ns`.
  LineDump(std::unique_ptr<output::File> file, uint64_t at_ns, const Values& start);
  ~LineDump();  // writes what is left and closes the file
  // The dump ends at `at_ns`: its last time, so that readers see the last change last.
  void end(uint64_t at_ns);
  LineDump(const LineDump&) = delete;
  LineDump& operator=(const LineDump&) = delete;

  // A signal takes `value` at `at_ns` (never before the last change written).
  void set(uint64_t at_ns, Signal signal, char value) {
    if (values_[signal] != value) change(at_ns, signal, value);
  }

 private:
  void change(uint64_t at_ns, Signal signal, char value);
  void put(const std::string& text);

  std::unique_ptr<output::File> file_;
  Values values_;
  uint64_t written_at_ = 0;
  bool failed_ = false;
};

}  // namespace pcport::sim
