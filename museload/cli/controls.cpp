// play, pause, mute and volume: the chip's PLAY and MUTE registers and its attenuation.
#include <charconv>

#include "chip.h"
#include "commands.h"
#include "port.h"

namespace museload::cli {

namespace {

// Turns one-word commands and a volume level into register writes on the chip. Each row of the
// table becomes a subcommand through add_control; volume is registered separately because it takes
// a level. Registration writes nothing: it stores an action that selects the port, calls
// chip::answer, and only then sets registers.
constexpr int kSilent = 96;  // the chip's greatest attenuation

struct Control {
  const char* name;
  const char* help;
  int play;  // -1: left as it is
  int mute;
};

// Pause stops decoding with the output silent; play resumes it. Mute keeps decoding.
constexpr Control kControls[] = {
    {"play", "Decodes and plays: PLAY = 1, MUTE = 0", 1, 0},
    {"pause", "Stops decoding, silent: PLAY = 0, MUTE = 1", 0, 1},
    {"mute", "Silences the output, decoding goes on: MUTE = 1", -1, 1},
};

void add_control(CLI::App& parent, Io& io, Action& chosen, const Control& control) {
  auto* command = parent.add_subcommand(control.name, control.help);
  auto& port = when_chosen<PortOption>(*command, chosen, [&io, &control](const PortOption& port) {
    const uint8_t code = use_port(io, port);
    chip::answer(code);
    // For mute, play is -1, so PLAY is not written and decoding carries on as it was.
    if (control.play >= 0) chip::set(code, "PLAY", chip::PLAY, control.play);
    chip::set(code, "MUTE", chip::MUTE, control.mute);
    io.out << "The chip " << chip::where(code) << ": " << control.help << "\n";
    return 0;
  });
  add_port_option(*command, port);
}

}  // namespace

void add_chip_controls(CLI::App& parent, Io& io, Action& chosen) {
  // The stored action keeps a reference to its row, so the loop must not copy: kControls outlives
  // the call, a loop variable would not.
  for (const Control& control : kControls) add_control(parent, io, chosen, control);

  auto* command =
      parent.add_subcommand("volume", "Sets the output level: DLA and DRA, in dB below full");
  struct Volume {
    PortOption port;
    int db = 0;
  };
  auto& volume = when_chosen<Volume>(*command, chosen, [&io](const Volume& volume) {
    const uint8_t code = use_port(io, volume.port);
    chip::answer(code);
    // The level is negative but the registers take attenuation: -20 writes 20 to both channels.
    const auto attenuation = static_cast<uint8_t>(-volume.db);
    chip::set(code, "DLA", chip::DLA, attenuation);
    chip::set(code, "DRA", chip::DRA, attenuation);
    io.out << "The chip " << chip::where(code) << ": volume " << volume.db << " dB\n";
    return 0;
  });
  add_port_option(*command, volume.port);
  command->add_option("DB", volume.db, "Level in dB: 0 is full, -96 silent")
      ->required()
      ->type_name("")
      ->transform(CLI::Validator(
          [](std::string& text) -> std::string {
            // Decimal, as a level is written: -010 is -10.
            int db = 0;
            const bool minus = text.starts_with('-');
            const char* first = text.data() + (minus ? 1 : 0);
            const auto [end, error] = std::from_chars(first, text.data() + text.size(), db);
            const std::string range =
                ": give a whole number from -" + std::to_string(kSilent) + " to 0";
            if (first == text.data() + text.size() || error == std::errc::invalid_argument)
              return "\"" + text + "\" is not a number of dB" + range;
            if (end != text.data() + text.size())
              return "\"" + text + "\" is not a whole number of dB" + range;
            // A number too long for int also ends here, since from_chars still consumes its
            // digits. -99 fails as 99 > 96, and 5 fails for want of a minus.
            if (error != std::errc() || db > kSilent || (!minus && db != 0))
              return text + " dB is out of range" + range;
            // The option converts this rewritten text, so \"-010\" arrives as \"-10\".
            text = std::to_string(minus ? -db : db);
            return {};
          },
          "", "level"));
}

}  // namespace museload::cli
