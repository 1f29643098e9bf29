// The emulator's trace of its parallel port, read on the host: which register each access
// reached, cut into the runs of a scenario, and a stream rebuilt into the bytes it carried.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace guest {

// One register access as the port saw it; `offset` counts from the port's base.
struct Access {
  bool write = false;
  uint8_t offset = 0;
  uint8_t value = 0;
  bool operator==(const Access&) const = default;
};

// "W0 FE", "R1 D8".
std::string to_string(const Access& access);
std::string to_string(const std::vector<Access>& accesses);

// Every access in a trace file of QEMU's parallel_ioport_read and parallel_ioport_write
// events, in order. Lines of other events are skipped.
std::vector<Access> read_trace(const std::string& path);

// The accesses of one run, and what the control register held before them.
struct Run {
  std::vector<Access> accesses;
  std::optional<uint8_t> control;  // unknown when the trace had not shown it yet
};

// The accesses between the marks "begin N" (data writes 0x6D N 0x6D) and "end N"
// (0x6E N 0x6E), marks left out, by run number.
std::map<int, Run> split_runs(const std::vector<Access>& accesses);

// The accesses of `run` that could make a difference on the cable: all but the control
// register writes that leave its lines (strobe, auto-feed, initialise, select-in and the
// data direction) as they were, such as the kernel's own when ppdev claims the port.
std::vector<Access> effective(const Run& run);

// A byte stream as PINWEAVE clocks it out: per byte 24 data-register writes, three per bit
// (data bit 1 with the clock low, then the clock on bit 0 high, then low again), most
// significant bit first, then one status read; one more status read before each chunk of
// `chunk` bytes, where the sender waits for the data request.
struct Stream {
  std::vector<uint8_t> bytes;
  size_t first = 0;            // index of its first data write in the run's accesses
  std::vector<Access> before;  // the accesses before it
  std::vector<Access> after;   // the accesses after it
};
Stream find_stream(const std::vector<Access>& accesses, size_t chunk);

}  // namespace guest
