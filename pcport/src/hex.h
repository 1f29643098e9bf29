// Numbers in the settings are written in hexadecimal with a 0x prefix: 0x378, 0XD010.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pcport {

// "0x" or "0X" and hex digits in either case, for a value of at most `max`; nothing else.
std::optional<uint32_t> parse_hex(std::string_view text, uint32_t max);

// As the messages write a number: "0x3BC", "0x8".
std::string hex(unsigned long value);

}  // namespace pcport
