// detect: the connection searches of both libraries over every port they know.
#include <cstdio>
#include <optional>
#include <ostream>

#include "bus.h"
#include "bustap.h"
#include "chip.h"
#include "commands.h"
#include "pcport/lpt.h"
#include "pcport/pcport.h"
#include "pinweave.h"
#include "polarity.h"
#include "port.h"

namespace museload::cli {

namespace {

constexpr uint16_t kAllPorts = 0x07;  // probe mask: 0x378 then 0x3BC, 0x278, 0x3BC as LPT3

std::string found(uint8_t code) {
  return code ? "the board answers on " + port_name(code) + " (port code " + std::to_string(code) +
                    ")"
              : "no board answered";
}

// The loop-back tests look the same through an inverting interface: the chip's acknowledge
// on the port found tells which polarity the board is in.
void tell_polarity(Io& io, uint8_t code, bool inverted) {
  ::SetPrinterAddress_(code);
  bus::set_inverted(inverted);
  const std::optional<bool> heard = answering_polarity(chip::kAddress);
  io.out << chip::polarity_line(code, heard);
  if (!heard)
    io.out << ": set it up with 'museload-cli init --port " << static_cast<int>(code)
           << " CONFIG', or check the board's power";
  else if (*heard != inverted)
    io.out << ": " << (*heard ? "give" : "leave out") << " --inverted";
  io.out << "\n";
}

int detect(Io& io, bool inverted) {
  start_machine(io);
  const uint8_t pinweave = inverted ? LPTConnectionInv_(kAllPorts) : LPTConnection_(kAllPorts);
  const uint8_t bustap = LPTCONNECTION(kAllPorts);
  io.out << "PINWEAVE" << (inverted ? " (inverted lines)" : "") << ": " << found(pinweave)
         << "\nBUSTAP: " << found(bustap) << "\n";
  if (pinweave != 0 || bustap != 0) {
    tell_polarity(io, pinweave ? pinweave : bustap, inverted);
    return 0;
  }
  // The searches test a port through the BIOS printer its code pairs with, so a port the
  // BIOS table does not list there was never tested: the chip's address is tried on each.
  std::string tried, untried;
  for (const pcport::LptPort& port : pcport::kLptPorts) {
    std::string& list = pcport::bios_table_word(port.printer) == port.base ? tried : untried;
    list += (list.empty() ? "" : ", ") + std::string(port.name);
  }
  for (const pcport::LptPort& port : pcport::kLptPorts) {
    ::SetPrinterAddress_(port.code);
    bus::set_inverted(inverted);
    if (const std::optional<bool> heard = answering_polarity(chip::kAddress)) {
      io.out << chip::polarity_line(port.code, heard) << ", where the searches did not find it: "
             << "give --port " << static_cast<int>(port.code)
             << (*heard != inverted ? *heard ? " --inverted" : " without --inverted" : "") << "\n";
      return 0;
    }
  }
  const std::string why = tried.empty() ? "the BIOS lists no printer port at all, so no port was "
                                          "tested"
                                        : "no board answered the loop-back test on " + tried;
  throw Failure(why +
                (untried.empty() ? "" : " (not in the BIOS table, not tested: " + untried + ")") +
                ", and no decoder chip answered on any port: check the cable and the board's "
                "power, then run 'museload-cli lines --port CODE' on the port it hangs on");
}

}  // namespace

void add_detect(CLI::App& parent, Io& io, Action& chosen) {
  auto* command = parent.add_subcommand("detect", "Finds the port the board hangs on");
  command->footer(
      "Runs PINWEAVE's and BUSTAP's connection searches over LPT1 at 0x378 and\n"
      "at 0x3BC, LPT2 and LPT3, and names the port each found, or says why none\n"
      "was. On the port found, the decoder chip's address tells whether the\n"
      "board is behind an inverting interface: detect says which. The searches\n"
      "test only the ports the BIOS table lists; when they find nothing, the\n"
      "chip's address is tried on every port.\n");
  command->add_flag(
      "--inverted",
      when_chosen<bool>(*command, chosen, [&io](bool inverted) { return detect(io, inverted); }),
      "PINWEAVE looks for a board behind an inverting interface");
}

}  // namespace museload::cli
