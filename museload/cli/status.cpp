// status: the status register of the port, bit by bit.
#include <cstdio>
#include <optional>
#include <ostream>

#include "chip.h"
#include "commands.h"
#include "pcport/lpt.h"
#include "pinweave.h"
#include "polarity.h"
#include "port.h"

namespace museload::cli {

namespace {

struct Bit {
  uint8_t mask;
  const char* name;
  const char* when_set;
  const char* when_clear;
};

const Bit kBits[] = {
    {0x80, "bit 7 Busy (the port inverts it)", "", ""},
    {0x40, "bit 6 Ack", "", ""},
    {0x20, "bit 5 Paper end", "", ""},
    {pcport::kStatusRequest, "bit 4 Select: data request", "the board asks for data",
     "the board asks for no data"},
    {pcport::kStatusDataLine, "bit 3 Error: data line read back", "the data line is high",
     "the data line is low"},
    {0x04, "bit 2 (unused)", "", ""},
    {0x02, "bit 1 (unused)", "", ""},
    {0x01, "bit 0 (unused)", "", ""},
};

int status(Io& io, const PortOption& port) {
  const uint8_t code = use_port(io, port);
  const uint8_t value = ReadStatus_();
  // Read before the chip is addressed, so that the register is the board's as it stood.
  const std::optional<bool> heard = answering_polarity(chip::kAddress);
  char line[128];
  std::snprintf(line, sizeof line, "Status register of %s, read at 0x%03X: 0x%02x\n",
                port_name(code).c_str(), port_base(code) + 1, value);
  io.out << line;
  for (const Bit& bit : kBits) {
    bool set = value & bit.mask;
    std::string meaning;
    // A port with nothing on it reads what its inputs float to: no board's word.
    if (heard) {
      // Behind an inverting interface the read-back says the opposite of the line.
      const bool line_high = bit.mask == pcport::kStatusDataLine && port.inverted ? !set : set;
      meaning = line_high ? bit.when_set : bit.when_clear;
      if (bit.mask == pcport::kStatusDataLine && port.inverted) meaning += " (read inverted)";
    }
    std::snprintf(line, sizeof line, "  %-34s %d  %s\n", bit.name, set ? 1 : 0, meaning.c_str());
    std::string text(line);
    text.erase(text.find_last_not_of(" \n") + 1);
    io.out << text << "\n";
  }
  if (!heard)
    throw Failure(chip::polarity_line(code, heard) +
                  ", so the bits above may be the port's own rather than a board's: "
                  "'museload-cli lines' tests the lines, 'museload-cli detect' looks for the "
                  "board");
  io.out << chip::polarity_line(code, heard);
  if (*heard != port.inverted) io.out << ": " << (*heard ? "give" : "leave out") << " --inverted";
  io.out << "\n";
  return 0;
}

}  // namespace

void add_status(CLI::App& parent, Io& io, Action& chosen) {
  add_port_command(parent, "status", "Names each bit of the port's status register",
                   "Reads the status register once; among its bits are the board's data\n"
                   "request (bit 4) and the data line read back (bit 3). Then addresses the\n"
                   "decoder chip, which tells whether a board is there at all (exit 1 when\n"
                   "none answers) and in which polarity.\n",
                   io, chosen, status);
}

}  // namespace museload::cli
