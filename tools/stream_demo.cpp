// Streams a file to the decoder board on LPT1 the way the desktop program does: 256-byte
// chunks, each offered once the board raises its data request and resumed where the board
// stopped taking. Then prints what the simulated board counted.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pcport/lpt.h"
#include "pcport/printable.h"
#include "pcport/sim.h"
#include "pinweave.h"

namespace {

constexpr size_t kChunk = 256;

void send_chunk(const uint8_t* bytes, size_t len) {
  size_t pos = 0;
  while (pos < len) {
    while ((ReadStatus_() & pcport::kStatusRequest) == 0) {
    }
    pos += static_cast<size_t>(I2CSendByteArray_(bytes + pos, static_cast<int32_t>(len - pos),
                                                 pcport::kStatusRequest, 0x00));
  }
}

void print_summary(const char* path, uint64_t sent) {
  pcport::sim::flush_capture();
  std::printf("sent %llu bytes of %s\n", static_cast<unsigned long long>(sent),
              pcport::printable(path).c_str());
  std::fputs(pcport::summary_text(pcport::sim::summary()).c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: stream_demo FILE\n"
                 "streams FILE to the decoder board on LPT1 and prints its summary\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "stream_demo: cannot open \"%s\": %s\n",
                 pcport::printable(argv[1]).c_str(), std::strerror(errno));
    return 1;
  }
  SetPrinterAddress_(1);
  uint8_t chunk[kChunk];
  uint64_t sent = 0;
  size_t got;
  while ((got = std::fread(chunk, 1, kChunk, file)) > 0) {
    send_chunk(chunk, got);
    sent += got;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    std::fprintf(stderr, "stream_demo: reading \"%s\" failed after %llu bytes\n",
                 pcport::printable(argv[1]).c_str(), static_cast<unsigned long long>(sent));
    return 1;
  }
  print_summary(argv[1], sent);
  return 0;
}
