// Bus transactions read back from a trace of port accesses, by the line events alone: a
// start or stop is the data line moving while the clock stays high, a bit is the data line
// at a rising clock edge, and every ninth bit is the acknowledge, read from the status
// register (bit 3) while the clock is high.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "pcport/sim.h"

namespace museload::cli::testing {

struct Transaction {
  std::vector<uint8_t> bytes;
  std::vector<bool> acked;
};

inline std::vector<Transaction> bus_transactions(const pcport::TraceLines& trace,
                                                 uint16_t base = 0x378) {
  std::vector<Transaction> transactions;
  bool clock = true, data = true, inside = false, in_ack_clock = false;
  int bits = 0;
  uint8_t shift = 0;
  for (const std::string& line : trace) {
    unsigned address = 0, value = 0;
    char kind = 0;
    if (std::sscanf(line.c_str(), "%c %x %x", &kind, &address, &value) != 3) continue;
    if (kind == 'R' && address == base + 1u && in_ack_clock) {
      transactions.back().acked.push_back((value & 0x08) == 0);
      in_ack_clock = false;
    }
    if (kind != 'W' || address != base) continue;
    const bool new_clock = value & 0x01, new_data = value & 0x02;
    if (clock && new_clock && data != new_data) {
      inside = !new_data;  // start (or repeated start) when data falls, stop when it rises
      if (inside) transactions.push_back({});
      bits = 0;
    } else if (!clock && new_clock && inside) {
      if (bits < 8) {
        shift = static_cast<uint8_t>(shift << 1 | new_data);
        if (++bits == 8) transactions.back().bytes.push_back(shift);
      } else {
        in_ack_clock = true;
        bits = 0;
      }
    }
    clock = new_clock;
    data = new_data;
  }
  return transactions;
}

// The register writes among them: the chip's write address, then index and value.
struct RegisterWrite {
  uint8_t reg, value;
  bool operator==(const RegisterWrite&) const = default;
};

inline std::vector<RegisterWrite> register_writes(const std::vector<Transaction>& transactions,
                                                  uint8_t address = 0x43) {
  std::vector<RegisterWrite> writes;
  for (const Transaction& t : transactions)
    if (t.bytes.size() == 3 && t.bytes[0] == address << 1)
      writes.push_back({t.bytes[1], t.bytes[2]});
  return writes;
}

inline std::ostream& operator<<(std::ostream& os, const RegisterWrite& w) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x=%02x", w.reg, w.value);
  return os << static_cast<const char*>(text);
}

}  // namespace museload::cli::testing
