// Streams a file to the decoder board on LPT1 the way the desktop program does: 256-byte
// chunks, each offered once the board raises its data request and resumed where the board
// stopped taking. Then prints what the simulated board counted. Ctrl+C, SIGTERM and SIGHUP
// stop it between two bytes; it prints how far it got and ends with 128 + the signal.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files.h"
#include "pcport/lpt.h"
#include "pcport/printable.h"
#include "pcport/sim.h"
#include "pinweave.h"
#include "stop_signals.h"

namespace {

constexpr size_t kChunk = 256;

// The bytes the board took of the chunk; fewer than `len` only when a stop signal came.
size_t send_chunk(const uint8_t* bytes, size_t len) {
  size_t pos = 0;
  while (pos < len) {
    while ((ReadStatus_() & pcport::kStatusRequest) == 0) {
      if (museload::stop_signal() != 0) return pos;
    }
    pos += static_cast<size_t>(I2CSendByteArray_(bytes + pos, static_cast<int32_t>(len - pos),
                                                 pcport::kStatusRequest, 0x00));
    if (museload::stop_signal() != 0) return pos;
  }
  return pos;
}

// The summary tells of the whole song: the board has played what it holds, as at the end.
void print_summary(const char* path, uint64_t sent) {
  pcport::sim::play_out();
  pcport::sim::flush_capture();
  std::printf("sent %llu bytes of %s\n", static_cast<unsigned long long>(sent),
              pcport::printable(path).c_str());
  std::fputs(pcport::summary_text(pcport::sim::summary()).c_str(), stdout);
}

// Why the song cannot be sent, or empty when `file` holds it open: as MUSELOAD and the
// command line do, only a regular file is opened (a pipe or a device could wait for good).
std::string open_song(const char* path, museload::RawFile& file, int64_t& length) {
  struct stat st {};
  if (::stat(path, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "it is no regular file";
  if (const std::string clash = museload::output_clash(path); !clash.empty())
    return "it is " + clash + ", which the platform writes";
  if (!file.open(path)) return std::strerror(errno);
  length = static_cast<int64_t>(st.st_size);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: stream_demo FILE\n"
                 "streams FILE to the decoder board on LPT1 and prints its summary\n");
    return 2;
  }
  museload::catch_stop_signals();
  museload::RawFile file;
  int64_t length = 0;
  const std::string why = open_song(argv[1], file, length);
  if (!why.empty()) {
    std::fprintf(stderr, "stream_demo: cannot open \"%s\": %s\n",
                 pcport::printable(argv[1]).c_str(), why.c_str());
    return 1;
  }
  SetPrinterAddress_(1);
  uint8_t chunk[kChunk];
  uint64_t sent = 0;
  while (static_cast<int64_t>(sent) < length && museload::stop_signal() == 0) {
    const int64_t got = file.read_at(static_cast<int64_t>(sent) + 1, chunk, kChunk);
    if (got <= 0) {
      std::fprintf(stderr, "stream_demo: reading \"%s\" failed after %llu bytes\n",
                   pcport::printable(argv[1]).c_str(), static_cast<unsigned long long>(sent));
      return 1;
    }
    sent += send_chunk(chunk, static_cast<size_t>(got));
  }
  print_summary(argv[1], sent);
  return museload::stop_signal() != 0 ? museload::stop_status() : 0;
}
