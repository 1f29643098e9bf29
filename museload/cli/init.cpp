// init: sets the chip up the way drivers do, from a configuration file of register pairs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <thread>

#include "bus.h"
#include "chip.h"
#include "commands.h"
#include "config.h"
#include "pcport/lpt.h"
#include "pcport/printable.h"
#include "pinweave.h"
#include "polarity.h"
#include "port.h"
#include "progress.h"
#include "stop.h"
#include "stop_signals.h"

namespace museload::cli {

namespace {

// The chip restarts after a soft reset; drivers leave it a moment before the next write.
constexpr auto kAfterSoftReset = std::chrono::milliseconds(10);

struct Setting {
  // Handed to chip::set() with the register and value; the three PLLCTL entries share a name but
  // go to consecutive registers.
  const char* name;
  uint8_t reg;
  uint8_t value;
};

// The PLL for each crystal, as public drivers write it after the configuration data.
struct Crystal {
  // init() compares this as text, so the --crystal option has to deliver exactly this spelling.
  const char* mhz;
  Setting pll[9];
};
const Crystal kCrystals[] = {
    {"14.7456",
     {{"MFSDF_441", chip::MFSDF_441, 0x10},
      {"PLLFRAC_441_L", chip::PLLFRAC_441_L, 0x00},
      {"PLLFRAC_441_H", chip::PLLFRAC_441_H, 0x04},
      {"MFSDF", chip::MFSDF, 0x0F},
      {"PLLFRAC_L", chip::PLLFRAC_L, 0x55},
      {"PLLFRAC_H", chip::PLLFRAC_H, 0x55},
      {"PLLCTL", chip::PLLCTL, 0xA1},
      {"PLLCTL", chip::PLLCTL + 1, 0x0C},
      {"PLLCTL", chip::PLLCTL + 2, 0x00}}},
};
// Equals no crystal's text, so init() adds no PLL values and those written by CONFIG stay.
constexpr const char* kCrystalInConfig = "config";

// After the PLL: the serial input, the data request, then the decoder started.
const Setting kStart[] = {
    {"SCLK_POL", chip::SCLK_POL, 0x00},  // data sampled on the clock's rising edge
    {"REQ_POL", chip::REQ_POL, 0x05},
    {"DATA_REQ_ENABLE", chip::DATA_REQ_ENABLE, chip::kRequestEnableBit},
    {"RUN", chip::RUN, 0x01},
    {"PLAY", chip::PLAY, 0x01},
    {"MUTE", chip::MUTE, 0x00},
};

// Gives a pair in the form CONFIG's text uses, so 0x3a and 0x01 become "3a 01" and can be searched
// for in the file.
std::string pair_text(const ConfigPair& pair) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x %02x", pair.reg, pair.value);
  return text;
}

// Called before the first register write, so a board without the expected chip is left unwritten.
// The message tells a chip that never acknowledged from one that returned another IDENT value.
void check_identity(uint8_t code) {
  const chip::Identity identity = chip::identify(bus::kWakeTries);
  if (identity.ident == chip::kIdentValue) return;
  char read[48] = "never acknowledged";
  if (identity.ident) std::snprintf(read, sizeof read, "read 0x%02x", *identity.ident);
  // The other polarity is tried only after the identification has failed. When the chip answers
  // there, that advice takes the place of the hint about power and cable.
  const std::string other = other_polarity_advice(chip::kAddress);
  throw Failure(
      "no decoder chip answered " + chip::where(code) + " in " + std::to_string(identity.tries) +
      " reads of IDENT (" + read + ", not 0xac)" +
      (other.empty() ? ": check the board's power and cable, or run 'museload-cli lines'" : other));
}

// A chip just set up asks for data at once; one that still plays what it held asks once it
// has played it down, well within this.
constexpr int64_t kRequestRisesUs = 1'000'000;

// A register that keeps the data request down when `mask` of it reads `held`.
struct Hold {
  const char* name;
  uint8_t reg;
  uint8_t mask;
  // Compared with the masked value, so an entry can match a set bit or a clear one: SOFT_RESET
  // holds the request down when its bit is set, DATA_REQ_ENABLE when its bit reads 0.
  uint8_t held;
  const char* what;
  const char* remedy;
};
const Hold kHolds[] = {
    {"SOFT_RESET", chip::SOFT_RESET, chip::kOnBit, chip::kOnBit, "the chip is held in soft reset",
     "end the soft reset in CONFIG with \"10 00\""},
    {"DATA_REQ_ENABLE", chip::DATA_REQ_ENABLE, chip::kRequestEnableBit, 0x00,
     "the data request is off", "leave DATA_REQ_ENABLE to init"},
};

// Throws Failure, naming what holds it, when the chip's data request does not rise.
void check_request(const Io& io, uint8_t code, const std::string& path) {
  const int64_t since = now_us(io);
  // The status is read before the clock is looked at, so the request is tested at least once. The
  // loop polls without sleeping for up to a second and returns as soon as the line is high.
  do {
    if (ReadStatus_() & pcport::kStatusRequest) return;
  } while (now_us(io) - since < kRequestRisesUs);
  const std::string taken = "the chip " + chip::where(code) + " is set up from " +
                            pcport::printable(path) + " but asks for no data: ";
  // The first match in table order is the one reported, so a chip with both conditions is told of
  // the soft reset.
  for (const Hold& hold : kHolds) {
    const auto value = bus::read(chip::kAddress, hold.reg, 1);
    if (!value || ((*value)[0] & hold.mask) != hold.held) continue;
    char text[48];
    std::snprintf(text, sizeof text, "%s (0x%02x) holds 0x%02x: ", hold.name, hold.reg,
                  (*value)[0]);
    throw Failure(taken + text + hold.what + "; " + hold.remedy + ", then run init again");
  }
  throw Failure(taken +
                "its data request (status bit 4, the Select input on pin 13) stays low though "
                "no register holds it: check that the board's request line reaches pin 13");
}

struct Arguments {
  PortOption port;
  std::string path;
  // Starts out in the table's own spelling, which matches in init() even when --crystal is not
  // given.
  std::string crystal = kCrystals[0].mhz;
  bool binary = false;
};

// CONFIG is read and the settings are gathered before the port is touched, so a file that is
// refused leaves the chip as it was. After that the order is fixed: identify the chip, write the
// pairs, write the settings, check the data request.
int init(Io& io, const Arguments& arguments) {
  const PortOption& port = arguments.port;
  const std::string& path = arguments.path;
  const std::string& crystal = arguments.crystal;
  const std::vector<ConfigPair> pairs =
      read_config(path, arguments.binary ? ConfigForm::binary : ConfigForm::text);
  std::vector<Setting> settings;
  // With crystal 14.7456 the list holds nine PLL values and then the six of kStart, 15 in all.
  // With "config" nothing matches and only those six remain.
  for (const Crystal& c : kCrystals)
    if (crystal == c.mhz) settings.assign(std::begin(c.pll), std::end(c.pll));
  settings.insert(settings.end(), std::begin(kStart), std::end(kStart));

  const uint8_t code = use_port(io, port);
  check_identity(code);
  // Pairs and settings share one progress count: 100 pairs and 15 settings make 115 steps, with
  // the settings counted from 100 on.
  const size_t total = pairs.size() + settings.size();
  Progress progress(io, "Writing", static_cast<int64_t>(total), Progress::Style::bar);
  // Between two register writes a stop signal ends init, with the chip left half set up.
  const auto stopped = [&](size_t written) {
    const int signal = stop_signal();
    if (signal == 0) return false;
    // The progress display is closed before the message goes to the error stream.
    progress.finish(static_cast<int64_t>(written));
    // written runs on across both lists, so it is capped here at the number of pairs. With 100
    // pairs and 15 settings, stopping at 103 reports 100 of 100 pairs and 3 of 15 settings;
    // stopping at exactly 100 mentions no settings.
    io.err << "museload-cli init: stopped by " << signal_name(signal) << " after "
           << std::min(written, pairs.size()) << " of " << pairs.size() << " pairs from "
           << pcport::printable(path);
    if (written > pairs.size())
      io.err << " and " << written - pairs.size() << " of " << settings.size() << " settings";
    io.err << ": the chip " << chip::where(code)
           << " is half set up; run 'museload-cli init' again\n";
    return true;
  };
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Asked before the write, so i is the number of pairs already acknowledged.
    if (stopped(i)) return stop_status();
    progress.update(static_cast<int64_t>(i));
    const ConfigPair& pair = pairs[i];
    if (!bus::write(code, chip::kAddress, pair.reg, pair.value)) {
      progress.finish(static_cast<int64_t>(i));
      // Pairs are numbered from 1 in the message. A line of 0 means the pair has no line number,
      // and that part is left out.
      throw Failure("the chip " + chip::where(code) + " did not acknowledge pair " +
                    std::to_string(i + 1) + " (" +
                    (pair.line ? "line " + std::to_string(pair.line) + ": " : "") +
                    pair_text(pair) + ") of " + pcport::printable(path) +
                    ": check the board's power and cable, then run init again");
    }
    // The wait follows any write to SOFT_RESET, whatever its value, and holds back the next pair
    // or, after the last pair, the first setting.
    if (pair.reg == chip::SOFT_RESET) std::this_thread::sleep_for(kAfterSoftReset);
  }
  for (size_t i = 0; i < settings.size(); ++i) {
    if (stopped(pairs.size() + i)) return stop_status();
    progress.update(static_cast<int64_t>(pairs.size() + i));
    // Caught only to close the progress display at the right count; the Failure goes on unchanged
    // with its own message.
    try {
      chip::set(code, settings[i].name, settings[i].reg, settings[i].value);
    } catch (const Failure&) {
      progress.finish(static_cast<int64_t>(pairs.size() + i));
      throw;
    }
  }
  progress.finish(static_cast<int64_t>(total));
  // A chip can acknowledge every write and still ask for no data, so success is reported only once
  // this returns.
  check_request(io, code, path);
  io.out << "The chip " << chip::where(code) << " is set up and playing: " << pairs.size()
         << (pairs.size() == 1 ? " pair" : " pairs") << " from " << pcport::printable(path) << "\n";
  return 0;
}

}  // namespace

void add_init(CLI::App& parent, Io& io, Action& chosen) {
  auto* command =
      parent.add_subcommand("init", "Sets the chip up from a configuration file and starts it");
  command->footer("Reads IDENT until the chip answers 0xac (up to " +
                  std::to_string(bus::kWakeTries) +
                  " reads), writes the\n"
                  "pairs of CONFIG in order (waiting after each soft reset among them), the\n"
                  "PLL values for the crystal, SCLK_POL, REQ_POL and DATA_REQ_ENABLE, then\n"
                  "RUN = 1, PLAY = 1 and MUTE = 0. CONFIG is text: one \"REG VALUE\" pair\n"
                  "a line in hex (\"3a 01\" or \"0x3a 0x01\"), \"# comments\", UTF-8 with or\n"
                  "without a byte order mark; with --binary it is register/value byte\n"
                  "pairs. The pair FF FF ends it. A file with a NUL byte or bytes that are\n"
                  "not UTF-8 is not text, and one that begins as an MP3 file does (ID3, or\n"
                  "a frame header) is refused in either form. The first pair the chip\n"
                  "does not acknowledge stops init with its number (and line) and exit\n"
                  "status 1. Last, the chip's data request must rise: a chip that asks for\n"
                  "no data (held in soft reset by CONFIG) is named with the register that\n"
                  "holds it, exit status 1. Ctrl+C, SIGTERM and SIGHUP stop init between\n"
                  "two writes, saying how many were made (exit 128 + the signal); the chip\n"
                  "then needs init again.\n");
  // This must stay a reference: the options below write into the object that the action later
  // hands to init(). A copy would leave the action with the defaults.
  auto& arguments =
      when_chosen<Arguments>(*command, chosen, [&io](const Arguments& a) { return init(io, a); });
  add_port_option(*command, arguments.port);
  command->add_option("CONFIG", arguments.path, "The chip's configuration data")
      ->type_name("")
      ->required();
  command->add_flag("--binary", arguments.binary, "CONFIG is register/value byte pairs, not text");
  command
      ->add_option("--crystal", arguments.crystal,
                   "Crystal in MHz, for the PLL; config: CONFIG sets the PLL")
      ->type_name("MHZ")
      ->default_str(kCrystals[0].mhz)
      ->transform(CLI::Validator(
          [](std::string& mhz) -> std::string {
            // An empty return accepts the value; other text is the error shown to the user.
            if (mhz == kCrystalInConfig) return {};
            // 14.74560 is 14.7456: the value counts, not its spelling.
            char* end = nullptr;
            // end must reach the terminating NUL, so "14.7456MHz" is refused, and the test for
            // empty text refuses a missing number.
            const double value = std::strtod(mhz.c_str(), &end);
            for (const Crystal& c : kCrystals) {
              // Both spellings go through the same conversion, which makes an exact comparison of
              // doubles sound here.
              if (!mhz.empty() && *end == '\0' && value == std::strtod(c.mhz, nullptr)) {
                // Rewrites the argument in place to the table's spelling, because init() compares
                // strings and would find no PLL values for "14.74560".
                mhz = c.mhz;
                return {};
              }
            }
            return "no PLL values are known for a " + mhz +
                   " MHz crystal (known: " + kCrystals[0].mhz +
                   "): set the PLL in CONFIG and give --crystal config";
          },
          "", "crystal"));
}

}  // namespace museload::cli
