// Shared helpers of the library's tests: a fresh simulated machine and views of its trace.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcport/settings.h"
#include "pcport/sim.h"

namespace pinweave_test {

using Lines = std::vector<std::string>;

// A machine at instant pace with the board on `board_port` (0 = no board anywhere).
inline pcport::Settings machine_with_board(uint16_t board_port) {
  pcport::Settings settings;
  settings.pace = pcport::Pace::instant;
  settings.board_port = board_port;
  return settings;
}

inline void start_machine(const pcport::Settings& settings) {
  pcport::sim::reset(settings);
}

// A temporary file of this process alone, so that suites run side by side never share one.
inline std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "pinweave_" + std::to_string(getpid()) + "_" + name;
}

// The writes of a trace alone.
inline Lines writes_of(const Lines& trace) {
  Lines writes;
  for (const std::string& line : trace) {
    if (line.rfind("W ", 0) == 0) writes.push_back(line);
  }
  return writes;
}

// The trace with the value taken off every read and BIOS status line, for sequences whose
// reads depend on the board's idle status bits.
inline Lines without_read_values(const Lines& trace) {
  Lines shape;
  for (const std::string& line : trace) {
    const bool read = line.rfind("R ", 0) == 0 || line.rfind("BS ", 0) == 0;
    shape.push_back(read ? line.substr(0, line.rfind(' ')) : line);
  }
  return shape;
}

inline size_t count_prefix(const Lines& trace, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : trace) n += line.rfind(prefix, 0) == 0;
  return n;
}

// The value of a trace line ("W 0378 FE" gives 0xFE).
inline uint8_t value_of(const std::string& line) {
  return static_cast<uint8_t>(std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16));
}

inline Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline Lines repeat(const Lines& part, int times) {
  Lines all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One stream bit on LPT1 at 0x378.
inline const Lines kOne = {"W 0378 FE", "W 0378 FF", "W 0378 FE"};
inline const Lines kZero = {"W 0378 FC", "W 0378 FD", "W 0378 FC"};

}  // namespace pinweave_test
