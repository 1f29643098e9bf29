// lines: drives the clock and the data line high and low in turn and reads the data line
// back after each step, in the manner of the kernel's test of a bit-banged bus, then says
// what the readings point to.
#include <cstdio>
#include <optional>
#include <ostream>

#include "chip.h"
#include "commands.h"
#include "lines.h"
#include "pcport/lpt.h"
#include "pinweave.h"
#include "polarity.h"
#include "port.h"

namespace museload::cli {

namespace {

// The data bits that reach no line, written as 1 as the bus routines do.
constexpr uint8_t kUnused = static_cast<uint8_t>(~pcport::kBoardLineBits);

// Each step leaves the bus as a bus routine could: the data line moves only while the clock
// is high inside a start and a stop, so the board counts no stray stream bit.
struct Step {
  bool clock;
  bool data;
  const char* what;
};
const Step kSteps[] = {
    {true, true, "idle, both high"},    {true, false, "data low (a start)"},
    {false, false, "clock low"},        {false, true, "data high, clock low"},
    {true, true, "clock high"},         {true, false, "data low (a repeated start)"},
    {true, true, "data high (a stop)"},
};
static_assert(std::size(kSteps) == kLineSteps);
constexpr size_t kStepCount = kLineSteps;

enum class Verdict { ok, stuck_high, stuck_low, follows_clock, inverted, unsteady };

Verdict judge(const LineReadings& read) {
  bool all_high = true, all_low = true, data = true, clock = true, inverted = true;
  for (size_t i = 0; i < kStepCount; ++i) {
    all_high &= read[i];
    all_low &= !read[i];
    data &= read[i] == kSteps[i].data;
    clock &= read[i] == kSteps[i].clock;
    inverted &= read[i] != kSteps[i].data;
  }
  if (data) return Verdict::ok;
  if (all_high) return Verdict::stuck_high;
  if (all_low) return Verdict::stuck_low;
  if (clock) return Verdict::follows_clock;
  if (inverted) return Verdict::inverted;
  return Verdict::unsteady;
}

const char* advice_for(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return "Test OK: the data line follows what is driven and is read back";
    case Verdict::stuck_high:
      return "data line stuck high: nothing pulls it low. Check that the cable is plugged in and "
             "the board powered, that data bit 1 (pin 3) reaches the board's data line, and "
             "that the Error input (pin 15) is wired to it";
    case Verdict::stuck_low:
      return "data line stuck low: something holds it down. Power the board off and on (a chip "
             "caught in a transfer holds the line), and look for a short to ground on pin 3 or "
             "pin 15";
    case Verdict::follows_clock:
      return "the data line reads back the clock: the clock (pin 2, data bit 0) and data "
             "(pin 3, data bit 1) wires are swapped";
    case Verdict::inverted:
      return "the data line reads back the opposite of what is driven: something inverts the "
             "read-back (pin 15) but not the lines, or the other way round. Check the interface "
             "between the port and the board";
    case Verdict::unsteady:
      break;
  }
  return "the data line follows neither line: look for a loose contact on pins 2, 3 and 15, "
         "or another device driving the bus";
}

}  // namespace

const char* lines_diagnosis(const LineReadings& read) {
  const Verdict verdict = judge(read);
  return verdict == Verdict::ok ? nullptr : advice_for(verdict);
}

namespace {

int lines(Io& io, const PortOption& port) {
  const uint8_t code = use_port(io, port);
  io.out << "Testing the bus lines of " << port_name(code) << ":\n";
  LineReadings read{};
  for (size_t i = 0; i < kStepCount; ++i) {
    const Step& step = kSteps[i];
    // Behind an inverting interface both lines and the read-back are the other way round.
    const pcport::BoardLine clock =
        port.inverted ? pcport::kClockLine.through_inverter() : pcport::kClockLine;
    const pcport::BoardLine data =
        port.inverted ? pcport::kDataLine.through_inverter() : pcport::kDataLine;
    DataOutAndDelay_(kUnused | clock.level(step.clock) | data.level(step.data));
    read[i] = data.reads_high(ReadStatus_());
    char line[96];
    std::snprintf(line, sizeof line, "  %-30s data line reads %s%s\n", step.what,
                  read[i] ? "high" : "low", read[i] == step.data ? "" : "  <- unexpected");
    io.out << line;
  }
  const char* diagnosis = lines_diagnosis(read);
  if (diagnosis != nullptr) throw Failure(diagnosis);
  // The readings are the same through an inverting interface told or not: the chip's
  // acknowledge tells the polarity.
  const std::optional<bool> heard = answering_polarity(chip::kAddress);
  if (heard && *heard != port.inverted)
    throw Failure(std::string("the data line follows what is driven, but the decoder chip "
                              "answers ") +
                  polarity_words(*heard) + ": " + (*heard ? "give" : "leave out") + " --inverted");
  io.out << advice_for(Verdict::ok) << "\n"
         << chip::polarity_line(code, heard) << (heard ? "" : ": is the board powered?") << "\n";
  return 0;
}

}  // namespace

void add_lines(CLI::App& parent, Io& io, Action& chosen) {
  add_port_command(parent, "lines", "Tests the clock and data lines of the bus",
                   "Drives the clock and the data line high and low in turn, reads the data\n"
                   "line back after each step, and tells a line stuck high, stuck low or\n"
                   "wired the wrong way round, with what to check; then whether the decoder\n"
                   "chip answers with straight lines or behind an inverting interface (which\n"
                   "the readings alone cannot tell). Exit 1 when the lines are not right or\n"
                   "the chip answers only in the other polarity than told.\n",
                   io, chosen, lines);
}

}  // namespace museload::cli
