// The chip's configuration file: register/value pairs, in one of two forms, both hex.
//  - text (the default): one "REG VALUE" pair a line ("3a 01" or "0x3a 0x01"), blank lines
//    and '#' comments allowed; UTF-8, with or without a byte order mark;
//  - binary (only when asked for): the pairs as bytes, two a pair.
// In both forms the pair FF FF ends the data. A file that begins as an MP3 does (an ID3 tag
// or a frame header's sync) is refused in either form, so a song given by mistake never
// reaches the chip's registers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace museload::cli {

struct ConfigPair {
  uint8_t reg;
  uint8_t value;
  int line;  // line of the text form; 0 in the binary form
};

enum class ConfigForm { text, binary };

// The pairs of the file at `path`, all of them or none: throws Failure naming the file (and
// line) when it cannot be read, holds something that is no pair of `form`, holds no pair at
// all, or is a text configuration given as binary.
std::vector<ConfigPair> read_config(const std::string& path, ConfigForm form);

// Whether `bytes` read as a text configuration of at least one pair.
bool is_text_config(std::string_view bytes);

}  // namespace museload::cli
