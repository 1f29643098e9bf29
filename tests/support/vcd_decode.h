// sigrok's two-wire decoder over a Value Change Dump of the board's lines: what a logic
// analyser's software reads in it. Needs sigrok-cli (Debian's package of that name).
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/files.h"

namespace support {

inline bool vcd_decoder_installed() {
  return ::access("/usr/bin/sigrok-cli", X_OK) == 0;
}

// The decoder's annotations of the bus in `vcd`, one a line: "Start", "Address write: 86",
// "ACK", "Data write: 20", "Stop", ... (addresses as they are on the wire, with the
// direction bit).
inline std::vector<std::string> decoded_bus(const std::string& vcd) {
  TempDir dir;
  const std::string path = dir.file("lines.vcd");
  write_file(path, vcd);
  const std::string command = "/usr/bin/sigrok-cli -i '" + path +
                              "' -I vcd -P i2c:scl=clock:sda=data:address_format=unshifted -A "
                              "i2c=start:repeat-start:stop:ack:nack:address-read:address-write:"
                              "data-read:data-write 2>&1";
  std::vector<std::string> lines;
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return lines;
  char line[256];
  while (::fgets(line, sizeof line, out) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::string prefix = "i2c-1: ";
    lines.push_back(text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text);
  }
  ::pclose(out);
  return lines;
}

}  // namespace support
