// Outside text shown in a message (a setting's value, a file name, a map entry, a line read
// from a file) goes through printable(): it stays on one line and can send no command to
// the terminal. Header-only, so the programs above the platform use it without linking it.
#pragma once

#include <string>
#include <string_view>

namespace pcport {

// `text` with every control character written as an escape: \n, \r, \t, and \xHH for the
// others (C0, DEL, and the C1 controls U+0080 to U+009F as their two UTF-8 bytes). A
// backslash is doubled, so an escape in the result always stands for a control character.
inline std::string printable(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto byte_at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = byte_at(i);
    const bool c1 =
        c == 0xC2 && i + 1 < text.size() && byte_at(i + 1) >= 0x80 && byte_at(i + 1) <= 0x9F;
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || c1) {
      escape(c);
      if (c1) escape(byte_at(++i));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace pcport
