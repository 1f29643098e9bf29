// detect: the connection searches of both libraries over every port they know.
#include <cstdio>
#include <ostream>

#include "bustap.h"
#include "commands.h"
#include "pinweave.h"
#include "port.h"

namespace museload::cli {

namespace {

constexpr uint16_t kAllPorts = 0x07;  // probe mask: 0x378 then 0x3BC, 0x278, 0x3BC as LPT3

std::string found(uint8_t code) {
  return code ? "the board answers on " + port_name(code) + " (port code " + std::to_string(code) +
                    ")"
              : "no board answered";
}

int detect(Io& io, bool inverted) {
  start_machine(io);
  const uint8_t pinweave = inverted ? LPTConnectionInv_(kAllPorts) : LPTConnection_(kAllPorts);
  const uint8_t bustap = LPTCONNECTION(kAllPorts);
  io.out << "PINWEAVE" << (inverted ? " (inverted lines)" : "") << ": " << found(pinweave)
         << "\nBUSTAP: " << found(bustap) << "\n";
  if (pinweave != 0 || bustap != 0) return 0;
  const uint8_t listed = LPT_ADDRESS();
  std::string why =
      "no board answered the loop-back test on LPT1 at 0x378, LPT1 at 0x3BC, LPT2 "
      "at 0x278 or LPT3 at 0x3BC";
  why += listed == 0 ? " (and the BIOS lists no printer port at all)" : "";
  throw Failure(why +
                ": check the cable and the board's power, then run 'museload-cli lines "
                "--port CODE' on the port it hangs on");
}

}  // namespace

void add_detect(CLI::App& parent, Io& io, Action& chosen) {
  auto* command = parent.add_subcommand("detect", "Finds the port the board hangs on");
  command->footer(
      "Runs PINWEAVE's and BUSTAP's connection searches over LPT1 at 0x378 and\n"
      "at 0x3BC, LPT2 and LPT3, and names the port each found, or says why none\n"
      "was.\n");
  command->add_flag(
      "--inverted",
      when_chosen<bool>(*command, chosen, [&io](bool inverted) { return detect(io, inverted); }),
      "PINWEAVE looks for a board behind an inverting interface");
}

}  // namespace museload::cli
