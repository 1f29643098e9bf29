/*
 * Turns 0x-prefixed text into a number and back.
 */
#include "hex.h"

#include <charconv>
#include <cstdio>

namespace pcport {

std::optional<uint32_t> parse_hex(std::string_view text, uint32_t max) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return {};
  text.remove_prefix(2);
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character that is no hex digit, so "0x37G" leaves end short and
  // is refused; a value over 32 bits sets error.
  if (error != std::errc() || end != text.data() + text.size() || value > max) return {};
  return value;
}

std::string hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lX", value);
  return text;
}

}  // namespace pcport
