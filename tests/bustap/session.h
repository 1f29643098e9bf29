// Shared helpers of the library's tests: a fresh simulated machine and literal traces.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pcport/settings.h"
#include "pcport/sim.h"

namespace bustap_test {

using Lines = pcport::TraceLines;

// A machine at instant pace with the board on `board_port` (0 = no board anywhere) and the
// given BIOS table.
inline pcport::Settings machine(uint16_t board_port,
                                std::array<uint16_t, 3> bios = {0x378, 0x278, 0}) {
  pcport::Settings settings;
  settings.pace = pcport::Pace::instant;
  settings.board_port = board_port;
  settings.bios = bios;
  return settings;
}

// Starts a fresh machine and records its trace from here on.
inline void start_traced(const pcport::Settings& settings) {
  pcport::sim::reset(settings);
  pcport::sim::trace_begin();
}

// Writes of the values in `values` to the data register `data`, in order; each "r" among them
// is a read of the status register `status` whose value the test leaves open ("R 0379 ??").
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

// The trace with the value of each line replaced by "??" where `expected` leaves it open, so
// that a mismatch still shows the whole sequence.
inline Lines masked(const Lines& trace, const Lines& expected) {
  Lines shown = trace;
  for (size_t i = 0; i < shown.size() && i < expected.size(); ++i) {
    if (expected[i].ends_with(" ??")) shown[i] = shown[i].substr(0, shown[i].rfind(' ')) + " ??";
  }
  return shown;
}

// Names of parameterised cases, from a `name` member of the parameter.
template <class Param>
std::string name_of(const ::testing::TestParamInfo<Param>& info) {
  return info.param.name;
}

inline size_t count_prefix(const Lines& trace, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : trace) n += line.starts_with(prefix);
  return n;
}

}  // namespace bustap_test
