// The chip's configuration file: register/value pairs, in either of two forms, both hex.
//  - binary: the pairs as bytes, two a pair;
//  - text: one "REG VALUE" pair a line ("3a 01" or "0x3a 0x01"), blank lines and '#'
//    comments allowed.
// In both forms the pair FF FF ends the data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace museload::cli {

struct ConfigPair {
  uint8_t reg;
  uint8_t value;
  int line;  // line of the text form; 0 in the binary form
};

// The pairs of the file at `path`, all of them or none: throws Failure naming the file (and
// line) when it cannot be read or holds something that is no pair.
std::vector<ConfigPair> read_config(const std::string& path);

}  // namespace museload::cli
