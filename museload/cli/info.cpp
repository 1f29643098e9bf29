// info: what the chip says about itself and the stream it decodes.
#include <cstdio>
#include <ostream>

#include "bus.h"
#include "chip.h"
#include "commands.h"
#include "port.h"

namespace museload::cli {

namespace {

// Indexed by the low two bits of SYNCSTATUS, so these four entries cover whatever the chip
// returns. Entry 2 is the state in which info also prints a header.
const char* const kSync[] = {"searching for sync", "waiting for confirmation", "synchronised",
                             "unknown state 3"};

// The controls that decide whether the chip decodes and asks for data.
struct Control {
  const char* name;
  uint8_t reg;
  // ANDed with the value read: a non-zero result picks when_set, zero picks when_clear.
  uint8_t mask;
  const char* when_set;
  const char* when_clear;
};
const Control kControls[] = {
    {"RUN", chip::RUN, chip::kOnBit, "running", "stopped: it decodes nothing"},
    {"PLAY", chip::PLAY, chip::kOnBit, "playing", "paused"},
    {"MUTE", chip::MUTE, chip::kOnBit, "muted", "sounding"},
    {"SOFT_RESET", chip::SOFT_RESET, chip::kOnBit, "held in soft reset: it asks for no data",
     "not in reset"},
    {"DATA_REQ_ENABLE", chip::DATA_REQ_ENABLE, chip::kRequestEnableBit, "data request on",
     "data request off: it asks for no data"},
};

// Turns an empty result from the bus into a Failure, so info stops at the first read the chip
// leaves unanswered. Callers index the result without checking its size, so count must cover the
// highest index they use.
std::vector<uint8_t> read_or_fail(uint8_t code, uint8_t first, size_t count) {
  auto bytes = bus::read(chip::kAddress, first, count);
  if (!bytes) throw Failure("no chip answered " + chip::where(code) + ": " + chip::kNoAnswerAdvice);
  return *bytes;
}

// digits is a minimum that pads with zeros and leaves out the 0x: hex(0x1234, 6) gives "0x001234".
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

int info(Io& io, const PortOption& port) {
  const uint8_t code = use_port(io, port);
  chip::answer(code);
  const std::vector<uint8_t> id = read_or_fail(code, chip::VERSION, 2);
  // One read of six consecutive registers: byte 0 is SYNCSTATUS and bytes 3 to 5 are the header.
  const std::vector<uint8_t> stream = read_or_fail(code, chip::SYNCSTATUS, 6);
  const std::vector<uint8_t> counts = read_or_fail(code, chip::FRAME_CNT, 4);
  const uint8_t sync = stream[0] & 3;
  // The header comes high byte first, and the mask keeps its low 21 bits: 0x3A 0x90 0x00 gives
  // 0x3A9000, then 0x1A9000.
  const uint32_t header =
      static_cast<uint32_t>((stream[3] << 16 | stream[4] << 8 | stream[5]) & 0x1FFFFF);
  io.out << "Decoder chip " << chip::where(code) << "\n"
         << "  IDENT            " << hex(id[1], 2)
         << (id[1] == chip::kIdentValue ? " (the decoder chip)" : " (not the decoder chip's 0xac)")
         << "\n"
         << "  VERSION          " << hex(id[0], 2) << "\n";
  // Each control is read and printed in turn, so a Failure here comes after the lines above have
  // already been written.
  for (const Control& control : kControls) {
    const uint8_t value = read_or_fail(code, control.reg, 1)[0];
    char line[96];
    std::snprintf(line, sizeof line, "  %-16s 0x%02x %s\n", control.name, value,
                  value & control.mask ? control.when_set : control.when_clear);
    io.out << line;
  }
  io.out << "  SYNCSTATUS       " << hex(stream[0], 2) << " " << kSync[sync] << "\n"
         << "  Header           ";
  // Only in state 2 are the header bytes described; in the others they are not shown at all.
  if (sync == 2)
    io.out << hex(header, 6) << " " << chip::describe_header(header) << "\n";
  else
    io.out << "none: not synchronised\n";
  // The frame count comes low byte first, the reverse of the header: 0x10 0x02 0x00 is 0x000210,
  // or 528 frames. The bit rate register counts in steps of 2 kbit/s, so 64 is shown as 128.
  io.out << "  FRAME_CNT        " << (counts[0] | counts[1] << 8 | counts[2] << 16) << " frames\n"
         << "  AVERAGE_BITRATE  " << counts[3] * 2 << " kbit/s\n";
  return 0;
}

}  // namespace

void add_info(CLI::App& parent, Io& io, Action& chosen) {
  add_port_command(parent, "info", "Shows what the chip reports of itself and the stream",
                   "IDENT, VERSION, the controls RUN, PLAY, MUTE, SOFT_RESET and\n"
                   "DATA_REQ_ENABLE, SYNCSTATUS, the header of the frame it decodes (MPEG\n"
                   "version, layer, bit rate, sample rate, mode), FRAME_CNT and\n"
                   "AVERAGE_BITRATE, in words.\n",
                   io, chosen, info);
}

}  // namespace museload::cli
