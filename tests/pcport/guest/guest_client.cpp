// Runs inside the guest: drives the port through PINWEAVE and BUSTAP as their callers do,
// and prints what they returned on lines that start with "guest:".
//   guest_client stream FILE       the desktop program's download: 256-byte chunks, each
//                                  offered once the data request is up; prints the time taken
//   guest_client call ENTRY [ARG]  one connection or presence entry of either library
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bustap.h"
#include "pinweave.h"

namespace {

constexpr uint8_t kRequest = 0x10;  // status bit 4: the board wants data
constexpr size_t kChunk = 256;

int stream(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "guest_client: cannot open %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[kChunk];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);

  SetPrinterAddress_(1);
  auto start = std::chrono::steady_clock::now();
  for (size_t pos = 0; pos < bytes.size();) {
    while ((ReadStatus_() & kRequest) == 0) {
    }
    size_t len = std::min(kChunk, bytes.size() - pos);
    pos += static_cast<size_t>(
        I2CSendByteArray_(&bytes[pos], static_cast<int32_t>(len), kRequest, 0x00));
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("guest: streamed %zu bytes in %.6f s\n", bytes.size(), took.count());
  return 0;
}

struct Entry {
  const char* name;
  unsigned (*call)(uint16_t arg);
  bool takes_arg;
};

const Entry kEntries[] = {
    {"LPTConnection_", [](uint16_t mask) -> unsigned { return LPTConnection_(mask); }, true},
    {"LPTConnectionInv_", [](uint16_t mask) -> unsigned { return LPTConnectionInv_(mask); }, true},
    {"LPT_ADDRESS", [](uint16_t) -> unsigned { return LPT_ADDRESS(); }, false},
    {"LPTCHECKBUSTAP", [](uint16_t code) -> unsigned { return LPTCHECKBUSTAP(code); }, true},
    {"LPTCONNECTION", [](uint16_t mask) -> unsigned { return LPTCONNECTION(mask); }, true},
};

int call(int argc, char** argv) {
  for (const Entry& entry : kEntries) {
    if (std::strcmp(argv[2], entry.name) != 0 || argc != (entry.takes_arg ? 4 : 3)) continue;
    uint16_t arg = entry.takes_arg ? static_cast<uint16_t>(std::strtoul(argv[3], nullptr, 0)) : 0;
    std::printf("guest: %s(%s) = %u\n", entry.name, entry.takes_arg ? argv[3] : "",
                entry.call(arg));
    return 0;
  }
  std::fprintf(stderr, "guest_client: no entry %s with that many arguments\n", argv[2]);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "stream" && argc == 3) return stream(argv[2]);
  if (command == "call" && argc >= 3) return call(argc, argv);
  std::fprintf(stderr, "usage: guest_client stream FILE | call ENTRY [ARG]\n");
  return 64;
}
