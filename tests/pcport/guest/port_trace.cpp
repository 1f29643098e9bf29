/*
 * Turns a text trace of port accesses into something a test can compare. read_trace parses the
 * lines into a list, split_runs cuts that list at the marks, and effective or find_stream then
 * works on one run's accesses. The functions share no state: each takes its input by const
 * reference and builds a new result, so what must carry over, such as the control value before a
 * run, travels in Run.
 */
#include "port_trace.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace guest {
namespace {

constexpr uint8_t kBegin = 0x6D;
constexpr uint8_t kEnd = 0x6E;
constexpr uint8_t kData = 0x00;
constexpr uint8_t kStatus = 0x01;
constexpr uint8_t kControl = 0x02;

bool data_write(const Access& access) {
  return access.write && access.offset == kData;
}

// The bit the three writes at `at` clock out, or -1 when they are not a bit's pattern:
// bits 2 to 7 high, the data line steady, the clock low, high, low.
int bit_at(const std::vector<Access>& accesses, size_t at) {
  if (at + 3 > accesses.size()) return -1;
  const Access& low = accesses[at];
  // The mask ignores bit 1, the data bit, so only 0xFC (a 0) and 0xFE (a 1) pass. For a 1 the
  // three writes are FE FF FE.
  if (!data_write(low) || (low.value & 0xFD) != 0xFC) return -1;
  if (!(accesses[at + 1] == Access{true, kData, static_cast<uint8_t>(low.value | 0x01)})) {
    return -1;
  }
  if (!(accesses[at + 2] == low)) return -1;
  return (low.value >> 1) & 1;
}

// The byte whose 24 writes and status read start at `at`, or -1.
int byte_at(const std::vector<Access>& accesses, size_t at) {
  int byte = 0;
  for (int bit = 0; bit < 8; ++bit) {
    int value = bit_at(accesses, at + 3 * bit);
    if (value < 0) return -1;
    byte = byte << 1 | value;
  }
  size_t read = at + 24;
  // The bound is tested first because a trace may end right after the 24th write; such a byte does
  // not count.
  if (read >= accesses.size() || accesses[read].write || accesses[read].offset != kStatus) {
    return -1;
  }
  return byte;
}

bool status_read(const Access& access) {
  return !access.write && access.offset == kStatus;
}

}  // namespace

std::string to_string(const Access& access) {
  // The longest text, "W255 FF", takes seven characters and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "%c%u %02X", access.write ? 'W' : 'R', access.offset,
                access.value);
  return text;
}

std::string to_string(const std::vector<Access>& accesses) {
  std::string text;
  for (const Access& access : accesses) text += (text.empty() ? "" : ", ") + to_string(access);
  return text;
}

std::vector<Access> read_trace(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read the trace " + path);
  std::vector<Access> accesses;
  std::string line;
  while (std::getline(file, line)) {
    bool write = line.find("parallel_ioport_write") != std::string::npos;
    if (!write && line.find("parallel_ioport_read") == std::string::npos) continue;
    unsigned offset = 0, value = 0;
    size_t addr = line.find(" addr ");
    // Both numbers are read as hexadecimal. A matching event that does not parse throws instead of
    // being skipped, since a lost access would shift everything after it.
    if (addr == std::string::npos ||
        std::sscanf(line.c_str() + addr, " addr %x val %x", &offset, &value) != 2) {
      throw std::runtime_error("unreadable trace line: " + line);
    }
    accesses.push_back({write, static_cast<uint8_t>(offset), static_cast<uint8_t>(value)});
  }
  return accesses;
}

std::map<int, Run> split_runs(const std::vector<Access>& accesses) {
  std::map<int, Run> runs;
  auto mark_at = [&](size_t at, uint8_t mark) {
    return at + 3 <= accesses.size() && data_write(accesses[at]) && accesses[at].value == mark &&
           data_write(accesses[at + 1]) && accesses[at + 2] == accesses[at];
  };
  Run* run = nullptr;
  int number = 0;
  std::optional<uint8_t> control;
  for (size_t at = 0; at < accesses.size(); ++at) {
    if (mark_at(at, kBegin)) {
      number = accesses[at + 1].value;
      // A begin mark with a number seen before replaces that run, so the last one wins. The
      // pointer stays valid as later runs are added, because map insertion moves no elements.
      run = &runs[number];
      *run = {{}, control};
      at += 2;
      continue;
    }
    // An end mark bearing another number is recorded as ordinary accesses. A run without its end
    // mark lasts until the next begin mark or the end of the trace.
    if (run != nullptr && mark_at(at, kEnd) && accesses[at + 1].value == number) {
      run = nullptr;
      at += 2;
      continue;
    }
    // Followed outside the runs too, and from reads as well as writes, so the next run starts with
    // the latest value known.
    if (accesses[at].offset == kControl) control = accesses[at].value;
    if (run != nullptr) run->accesses.push_back(accesses[at]);
  }
  return runs;
}

std::vector<Access> effective(const Run& run) {
  constexpr uint8_t kLines = 0x2F;
  std::vector<Access> kept;
  std::optional<uint8_t> control = run.control;
  for (const Access& access : run.accesses) {
    bool control_write = access.write && access.offset == kControl;
    // While the control value is unknown a write is kept. After 0x0C, a write of 0x1C differs only
    // in bit 4, outside kLines, and is dropped.
    if (!control_write || !control || ((*control ^ access.value) & kLines) != 0) {
      kept.push_back(access);
    }
    if (access.offset == kControl) control = access.value;
  }
  return kept;
}

Stream find_stream(const std::vector<Access>& accesses, size_t chunk) {
  Stream stream;
  size_t at = 0;
  while (at < accesses.size() && byte_at(accesses, at) < 0) ++at;
  stream.first = at;
  stream.before.assign(accesses.begin(), accesses.begin() + static_cast<long>(at));
  while (at < accesses.size()) {
    // The wait for the data request reads the status once before each chunk after the first.
    size_t next = at;
    // `chunk` must not be zero, as it divides here. With a chunk of 2, the extra read is accepted
    // before the third and fifth bytes, but not required.
    if (!stream.bytes.empty() && stream.bytes.size() % chunk == 0 && status_read(accesses[at])) {
      ++next;
    }
    int byte = byte_at(accesses, next);
    // `at` has not moved past a waiting read, so that read lands in `after`. If no byte was ever
    // found, `before` holds everything and `first` equals the number of accesses.
    if (byte < 0) break;
    stream.bytes.push_back(static_cast<uint8_t>(byte));
    at = next + 25;
  }
  stream.after.assign(accesses.begin() + static_cast<long>(at), accesses.end());
  return stream;
}

}  // namespace guest
