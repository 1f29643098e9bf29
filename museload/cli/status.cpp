// status: the status register of the port, bit by bit.
#include <cstdio>
#include <ostream>

#include "commands.h"
#include "pcport/lpt.h"
#include "pinweave.h"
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
  char line[96];
  std::snprintf(line, sizeof line, "Status register of %s, read at 0x%03X: 0x%02x\n",
                port_name(code).c_str(), port_base(code) + 1, value);
  io.out << line;
  for (const Bit& bit : kBits) {
    const bool set = value & bit.mask;
    std::snprintf(line, sizeof line, "  %-34s %d  %s\n", bit.name, set ? 1 : 0,
                  set ? bit.when_set : bit.when_clear);
    std::string text(line);
    text.erase(text.find_last_not_of(" \n") + 1);
    io.out << text << "\n";
  }
  return 0;
}

}  // namespace

void add_status(CLI::App& parent, Io& io, Action& chosen) {
  add_port_command(parent, "status", "Names each bit of the port's status register",
                   "Reads the status register once; among its bits are the board's data\n"
                   "request (bit 4) and the data line read back (bit 3).\n",
                   io, chosen, status);
}

}  // namespace museload::cli
