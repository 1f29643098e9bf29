// Expected traces are written as the trace records them: "W 0378 FE", "R 0379 7F",
// "BS 0 90", with "??" in place of a value the test leaves open.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

#include "support/machine.h"

namespace support {

// One bit clocked out on 0x378 in normal polarity: the data line set with the clock low,
// the clock up, the clock down again.
inline const Lines kOne = {"W 0378 FE", "W 0378 FF", "W 0378 FE"};
inline const Lines kZero = {"W 0378 FC", "W 0378 FD", "W 0378 FC"};

// A run of accesses to one port, written short: each value in `values` a write of the data
// register `data`, each "r" a read of the status register `status` whose value is left open.
// on_port("0378", "0379", "FE FF r FE") is {"W 0378 FE", "W 0378 FF", "R 0379 ??", "W 0378 FE"}.
inline Lines on_port(const std::string& data, const std::string& status,
                     const std::string& values) {
  Lines lines;
  std::istringstream in(values);
  for (std::string value; in >> value;) {
    lines.push_back(value == "r" ? "R " + status + " ??" : "W " + data + " " + value);
  }
  return lines;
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

// The trace with the value of each line replaced by "??" where `expected` leaves it open, so
// that `EXPECT_EQ(masked(trace, expected), expected)` still shows the whole sequence.
inline Lines masked(const Lines& trace, const Lines& expected) {
  Lines shown = trace;
  for (size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
    if (expected[i].ends_with(" ??")) shown[i] = shown[i].substr(0, shown[i].rfind(' ')) + " ??";
  }
  return shown;
}

// The writes of a trace alone.
inline Lines writes_of(const Lines& trace) {
  Lines writes;
  for (const std::string& line : trace) {
    if (line.starts_with("W ")) writes.push_back(line);
  }
  return writes;
}

inline size_t count_prefix(const Lines& trace, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : trace) n += line.starts_with(prefix);
  return n;
}

// The value of a trace line: "W 0378 FE" gives 0xFE.
inline uint8_t value_of(const std::string& line) {
  return static_cast<uint8_t>(std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16));
}

}  // namespace support
