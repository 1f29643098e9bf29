// The bytes of a file to stream: no chunking mistake can reproduce them by accident, as they
// have no period of 256.
#pragma once

#include <cstddef>
#include <string>

namespace support {

inline std::string song_bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

}  // namespace support
