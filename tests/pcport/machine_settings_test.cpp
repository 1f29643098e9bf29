/*
 * Checks how environment variables become a Settings value or a one-line error message. Each test
 * builds a small map in place of the process environment and passes it through parse to
 * parse_settings, so nothing outside the test affects the result. Tables of single variables cover
 * accepted and refused values, with the rest left at their defaults. Later tests compare whole
 * messages and cover the rules that tie two variables together, such as the low-water mark to the
 * buffer and the sound server to the pace.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "pcport/settings.h"

namespace pcport {
namespace {

using Environment = std::map<std::string, std::string>;

// Gives parse_settings a lookup with the contract of getenv: nullptr for a name not in the map,
// and a pointer to the text otherwise, which may be empty. The pointers refer to strings inside
// the map, so they hold while the caller's map lives, which covers the whole call even for a
// temporary.
std::variant<Settings, std::string> parse(const Environment& environment) {
  return parse_settings([&](const char* name) -> const char* {
    auto it = environment.find(name);
    return it == environment.end() ? nullptr : it->second.c_str();
  });
}

TEST(Settings, NothingSetGivesTheDefaults) {
  auto parsed = parse({});
  // The message is fetched only when the assertion fails, since gtest does not evaluate the
  // streamed part on success. Fetched at other times, std::get would throw, as the variant then
  // holds Settings.
  ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
  const Settings& s = std::get<Settings>(parsed);
  EXPECT_EQ(s.machine, MachineKind::sim);
  EXPECT_EQ(s.sim.board_port, 0x378);
  EXPECT_FALSE(s.sim.inverted);
  EXPECT_EQ(s.sim.pace, Pace::realtime);
  EXPECT_EQ(s.sim.buffer, 512u);
  EXPECT_FALSE(s.sim.low_water);
  EXPECT_EQ(s.bios, (std::array<uint16_t, 3>{0x378, 0x278, 0}));
  // Tells a table that was asked for from the default one, which the values alone cannot do.
  EXPECT_FALSE(s.bios_set);
  EXPECT_EQ(s.sim.i2c_address, 0x43);
  EXPECT_EQ(s.sim.capture, "");
  EXPECT_EQ(s.trace, "");
  EXPECT_EQ(s.report, "");
  EXPECT_EQ(s.hw.port_map, "");
}

// One variable set alone, and a check of the fields it should change. The check is a function
// because the rows look at different fields, and some at several.
struct GoodCase {
  const char* variable;
  const char* value;
  std::function<bool(const Settings&)> holds;
};

// An empty value counts as not set. Words are matched without regard to case, and hex may have
// upper or lower case digits and leading zeros. Rows that depend on a second variable rely on its
// default: a low-water mark of 511 is the highest that fits below the buffer of 512, and "play" is
// accepted because the pace is realtime.
const GoodCase kGood[] = {
    {"PCPORT_MACHINE", "sim", [](auto& s) { return s.machine == MachineKind::sim; }},
    {"PCPORT_MACHINE", "hw", [](auto& s) { return s.machine == MachineKind::hw; }},
    {"PCPORT_MACHINE", "HW", [](auto& s) { return s.machine == MachineKind::hw; }},
    {"PCPORT_MACHINE", "Ftdi", [](auto& s) { return s.machine == MachineKind::ftdi; }},
    {"PCPORT_MACHINE", "", [](auto& s) { return s.machine == MachineKind::sim; }},
    {"PCPORT_BOARD", "0x278", [](auto& s) { return s.sim.board_port == 0x278 && !s.sim.inverted; }},
    {"PCPORT_BOARD", "0x3bc", [](auto& s) { return s.sim.board_port == 0x3BC; }},
    {"PCPORT_BOARD", "0X3BC", [](auto& s) { return s.sim.board_port == 0x3BC; }},
    {"PCPORT_BOARD", "0x0278", [](auto& s) { return s.sim.board_port == 0x278; }},
    {"PCPORT_BOARD", "none", [](auto& s) { return s.sim.board_port == 0 && !s.sim.inverted; }},
    {"PCPORT_BOARD", "0x378,inverted",
     [](auto& s) { return s.sim.board_port == 0x378 && s.sim.inverted; }},
    {"PCPORT_BOARD", "0x278,Inverted",
     [](auto& s) { return s.sim.board_port == 0x278 && s.sim.inverted; }},
    {"PCPORT_BOARD", "0x378,cold",
     [](auto& s) { return s.sim.cold && !s.sim.inverted && s.sim.cold_unanswered == 3; }},
    {"PCPORT_BOARD", "0x3BC,inverted,cold=0",
     [](auto& s) {
       // With cold=0 the chip is still cold though no addressing goes unanswered, so the flag
       // cannot be derived from the count. The options after the port may come in either order, as
       // the next row shows.
       return s.sim.board_port == 0x3BC && s.sim.inverted && s.sim.cold &&
              s.sim.cold_unanswered == 0;
     }},
    {"PCPORT_BOARD", "0x378,COLD=1000,inverted",
     [](auto& s) { return s.sim.inverted && s.sim.cold && s.sim.cold_unanswered == 1000; }},
    {"PCPORT_BOARD", "", [](auto& s) { return s.sim.board_port == 0x378; }},
    {"PCPORT_PACE", "realtime", [](auto& s) { return s.sim.pace == Pace::realtime; }},
    {"PCPORT_PACE", "virtual", [](auto& s) { return s.sim.pace == Pace::virtual_clock; }},
    {"PCPORT_PACE", "instant", [](auto& s) { return s.sim.pace == Pace::instant; }},
    {"PCPORT_BUFFER", "1", [](auto& s) { return s.sim.buffer == 1; }},
    {"PCPORT_BUFFER", "1048576", [](auto& s) { return s.sim.buffer == 1048576; }},
    {"PCPORT_LOW_WATER", "0", [](auto& s) { return s.sim.low_water == 0u; }},
    {"PCPORT_LOW_WATER", "511", [](auto& s) { return s.sim.low_water == 511u; }},
    {"PCPORT_LOW_WATER", "", [](auto& s) { return !s.sim.low_water; }},
    {"PCPORT_BIOS", "0x378,0x278,0",
     [](auto& s) {
       // This table equals the default, so bios_set is what proves that the variable was read.
       return s.bios_set && s.bios == std::array<uint16_t, 3>{0x378, 0x278, 0};
     }},
    {"PCPORT_BIOS", "0x3BC,0,0xd010",
     [](auto& s) {
       // A table word may be any 16-bit value, not just one of the three ports a board can have,
       // and a zero may stand between two others.
       return s.bios_set && s.bios == std::array<uint16_t, 3>{0x3BC, 0, 0xD010};
     }},
    {"PCPORT_BIOS", "0,0,0",
     [](auto& s) {
       // Three zeros are a table in their own right and set bios_set, unlike the empty value in
       // the next row.
       return s.bios_set && s.bios == std::array<uint16_t, 3>{0, 0, 0};
     }},
    {"PCPORT_BIOS", "", [](auto& s) { return !s.bios_set; }},
    {"PCPORT_I2C", "0x08", [](auto& s) { return s.sim.i2c_address == 0x08; }},
    {"PCPORT_I2C", "0x77", [](auto& s) { return s.sim.i2c_address == 0x77; }},
    {"PCPORT_I2C", "0x1A", [](auto& s) { return s.sim.i2c_address == 0x1A; }},
    {"PCPORT_CAPTURE", "/tmp/out dir/a.mp3",
     [](auto& s) { return s.sim.capture == "/tmp/out dir/a.mp3"; }},
    {"PCPORT_TRACE", "trace.txt", [](auto& s) { return s.trace == "trace.txt"; }},
    {"PCPORT_REPORT", "report.txt", [](auto& s) { return s.report == "report.txt"; }},
    {"PCPORT_MAP", "0x378=/dev/parport1",
     [](auto& s) { return s.hw.port_map == "0x378=/dev/parport1"; }},
    {"PCPORT_FTDI", "i:0x0403:0x6014", [](auto& s) { return s.ftdi.adapter == "i:0x0403:0x6014"; }},
    {"PCPORT_FTDI", "s:0x0403:0x6010:FT2ABCDE",
     [](auto& s) { return s.ftdi.adapter == "s:0x0403:0x6010:FT2ABCDE"; }},
    {"PCPORT_FTDI", "d:001/004", [](auto& s) { return s.ftdi.adapter == "d:001/004"; }},
    {"PCPORT_AUDIO", "none", [](auto& s) { return s.sim.audio == Audio::none; }},
    {"PCPORT_AUDIO", "out.wav",
     [](auto& s) { return s.sim.audio == Audio::wav && s.sim.audio_file == "out.wav"; }},
    {"PCPORT_AUDIO", "/tmp/A Song.WAV",
     [](auto& s) { return s.sim.audio == Audio::wav && s.sim.audio_file == "/tmp/A Song.WAV"; }},
    {"PCPORT_AUDIO", "play", [](auto& s) { return s.sim.audio == Audio::play; }},  // realtime pace
};

TEST(Settings, GoodValuesAreTaken) {
  for (const GoodCase& c : kGood) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    auto parsed = parse({{c.variable, c.value}});
    // Has to be an ASSERT: after a refusal the std::get<Settings> below would throw. The check
    // after it is an EXPECT, so one wrong field does not keep the later rows from running.
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
    EXPECT_TRUE(c.holds(std::get<Settings>(parsed)));
  }
}

// Needs no check of its own, unlike GoodCase, because the same tests of the message apply to each
// row.
struct BadCase {
  const char* variable;
  const char* value;
};

// Many rows lie just past a limit: 1048577 bytes, cold=1001, bus addresses 0x07 and 0x78, and
// 0x10000, which needs 17 bits. Others give a sensible number in the wrong form: 67 is 0x43 in
// decimal, 0x86 is 0x43 shifted left by one, 888 is 0x378, and 0x200 is 512 where only decimal is
// taken. "virtual_clock" is the enumerator's name, not the word for the setting. The low-water
// mark of 512 fails against the default buffer of the same size.
const BadCase kBad[] = {
    {"PCPORT_MACHINE", "real"},
    {"PCPORT_MACHINE", "sim "},
    {"PCPORT_BOARD", "0x379"},
    {"PCPORT_BOARD", "378"},
    {"PCPORT_BOARD", "0x1378"},
    {"PCPORT_BOARD", "0x"},
    {"PCPORT_BOARD", "0x378,"},
    {"PCPORT_BOARD", "0x378,inv"},
    {"PCPORT_BOARD", "none,inverted"},
    {"PCPORT_BOARD", "none,cold"},
    {"PCPORT_BOARD", "0x378,cold,cold"},
    {"PCPORT_BOARD", "0x378,inverted,inverted"},
    {"PCPORT_BOARD", "0x378,cold="},
    {"PCPORT_BOARD", "0x378,cold=1001"},
    {"PCPORT_BOARD", "0x378,cold=-1"},
    {"PCPORT_BOARD", "0x378,cold=3,"},
    {"PCPORT_BOARD", "0x378,warm"},
    {"PCPORT_BOARD", "lpt1"},
    {"PCPORT_PACE", "fast"},
    {"PCPORT_PACE", "virtual_clock"},
    {"PCPORT_BUFFER", "0"},
    {"PCPORT_BUFFER", "1048577"},
    {"PCPORT_BUFFER", "-1"},
    {"PCPORT_BUFFER", "512k"},
    {"PCPORT_BUFFER", "99999999999"},
    {"PCPORT_BUFFER", "0x200"},
    {"PCPORT_LOW_WATER", "512"},
    {"PCPORT_LOW_WATER", "-1"},
    {"PCPORT_LOW_WATER", "half"},
    {"PCPORT_LOW_WATER", "0x10"},
    {"PCPORT_BIOS", "0x378,0x278"},
    {"PCPORT_BIOS", "0x378,0x278,0,0"},
    {"PCPORT_BIOS", "0x378,,0"},
    {"PCPORT_BIOS", "888,0,0"},
    {"PCPORT_BIOS", "0x10000,0,0"},
    {"PCPORT_BIOS", "0x378;0x278;0"},
    {"PCPORT_I2C", "0x07"},
    {"PCPORT_I2C", "0x78"},
    {"PCPORT_I2C", "0x86"},
    {"PCPORT_I2C", "67"},
    {"PCPORT_I2C", "0x4g"},
    {"PCPORT_AUDIO", "out.mp3"},
    {"PCPORT_AUDIO", ".wav"},
    {"PCPORT_AUDIO", "speakers"},
};

TEST(Settings, BadValuesAreNamedWithWhatIsAccepted) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    auto parsed = parse({{c.variable, c.value}});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    const std::string& error = std::get<std::string>(parsed);
    // The name and the value must appear together as NAME="value", so the user can see which
    // setting to change.
    EXPECT_NE(error.find(std::string(c.variable) + "=\"" + c.value + "\""), std::string::npos)
        << error;
    EXPECT_NE(error.find("expected "), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// The whole message of each variable with a form of its own: what it accepts, the ranges and
// words written from the same constants the parser checks against.
TEST(Settings, EachRefusalSaysExactlyWhatIsAccepted) {
  // The accepted text is written out here in full instead of being built from the parser's
  // constants, so a changed limit or word shows up as a failure.
  const struct {
    const char* variable;
    const char* value;
    const char* accepted;
  } cases[] = {
      {"PCPORT_MACHINE", "x", "sim, hw or ftdi"},
      {"PCPORT_BOARD", "0x3BD",
       "0x378, 0x278, 0x3BC or none; a port may be followed by ,inverted and by ,cold or "
       ",cold=N (a chip not set up, leaving its first N addressings unanswered, 0 to 1000, "
       "default 3)"},
      {"PCPORT_PACE", "x", "realtime, virtual or instant"},
      {"PCPORT_BUFFER", "1048577", "a number of bytes from 1 to 1048576"},
      {"PCPORT_I2C", "0x78", "a 7-bit bus address from 0x08 to 0x77"},
      {"PCPORT_AUDIO", "x", "none, play, or the name of a file ending in .wav"},
      {"PCPORT_FTDI_PORT", "0x37", "0x378, 0x278 or 0x3BC"},
      // Checked whatever the machine, as PCPORT_FTDI_PORT is: the default machine here is sim.
      {"PCPORT_FTDI", "garbage",
       "i:VENDOR:PRODUCT, s:VENDOR:PRODUCT:SERIAL or d:BUS/DEVICE (i:0x0403:0x6014, "
       "s:0x0403:0x6014:FT1ABCDE, d:001/004; pcport_ports lists them)"},
      {"PCPORT_BIOS", "0x378",
       "three table words for LPT1 to LPT3, each 0 or hex like 0x378, separated by commas"},
  };
  for (const auto& c : cases) {
    auto parsed = parse({{c.variable, c.value}});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.variable;
    // Compares the whole message, so text added before or after it fails too, which the searches
    // in the test above would let through.
    EXPECT_EQ(std::get<std::string>(parsed), std::string(c.variable) + "=\"" + c.value +
                                                 "\" is not valid: expected " + c.accepted);
  }
}

// A value that would break the message into lines or reach the terminal as a command is
// shown escaped, in a message of one line.
TEST(Settings, BadValueIsShownOnOneLineWithItsControlCharactersEscaped) {
  // The values hold real control characters, while the messages hold a backslash followed by
  // letters: the newline in the first value must come out as the two characters \n, and the escape
  // byte as the four characters \x1b.
  struct Case {
    const char* variable;
    const char* value;
    const char* message;
  } cases[] = {
      {"PCPORT_PACE", "fast\n\x1b[2J",
       "PCPORT_PACE=\"fast\\n\\x1b[2J\" is not valid: expected realtime, virtual or instant"},
      {"PCPORT_MACHINE", "hw\r\nPCPORT_MACHINE=sim",
       "PCPORT_MACHINE=\"hw\\r\\nPCPORT_MACHINE=sim\" is not valid: expected sim, hw or ftdi"},
  };
  for (const Case& c : cases) {
    auto parsed = parse({{c.variable, c.value}});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.message;
    EXPECT_EQ(std::get<std::string>(parsed), c.message);
  }
}

// The low-water mark must lie below the buffer it is a mark of, whatever order they come in.
TEST(Settings, TheLowWaterMarkIsCheckedAgainstTheBuffer) {
  // Pairs on both sides of the limit: 63 fits a buffer of 64 and 64 does not. The pair 2048 and
  // 1500 shows that the buffer given is the one used, since 1500 would fail against the default of
  // 512. In the same way 64 against 64 would wrongly pass if the default were used. A buffer of 1
  // leaves 0 as the only possible mark.
  struct Case {
    const char* buffer;
    const char* low_water;
    bool taken;
  } cases[] = {{"64", "63", true}, {"64", "64", false}, {"2048", "1500", true},
               {"1", "0", true},   {"1", "1", false},   {"100", "512", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("buffer ") + c.buffer + ", low water " + c.low_water);
    auto parsed = parse({{"PCPORT_BUFFER", c.buffer}, {"PCPORT_LOW_WATER", c.low_water}});
    if (c.taken) {
      ASSERT_TRUE(std::holds_alternative<Settings>(parsed)) << std::get<std::string>(parsed);
      EXPECT_EQ(std::get<Settings>(parsed).sim.low_water, std::stoul(c.low_water));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
      // The error names the low-water mark, not the buffer, and quotes the buffer size in force so
      // that the allowed range can be worked out from the message alone.
      EXPECT_EQ(std::get<std::string>(parsed),
                std::string("PCPORT_LOW_WATER=\"") + c.low_water +
                    "\" is not valid: expected a number of bytes from 0 to one less than "
                    "PCPORT_BUFFER (" +
                    c.buffer + ")");
    }
  }
}

// Both values are valid alone and only the pair is refused, so the message says what the setting
// needs instead of calling it not valid.
TEST(Settings, TheSoundServerOnlyHearsABoardAtRealtimePace) {
  for (const char* pace : {"virtual", "instant"}) {
    auto parsed = parse({{"PCPORT_AUDIO", "play"}, {"PCPORT_PACE", pace}});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << pace;
    EXPECT_EQ(std::get<std::string>(parsed),
              "PCPORT_AUDIO=\"play\" needs PCPORT_PACE=realtime: at virtual or instant pace the "
              "board plays out of step with the clock; name a .wav file instead");
    // The counterpart: at the same pace a .wav file is accepted, which shows that the refusal
    // above is due to "play" and not to sound at that pace.
    EXPECT_TRUE(std::holds_alternative<Settings>(
        parse({{"PCPORT_AUDIO", "x.wav"}, {"PCPORT_PACE", pace}})));
  }
}

// The result is either Settings or a message, so the valid board port cannot reach the caller once
// the pace is refused. The message has to name the variable at fault, not the good one set beside
// it.
TEST(Settings, OneBadValueSpoilsTheWholeSet) {
  auto parsed = parse({{"PCPORT_BOARD", "0x278"}, {"PCPORT_PACE", "slow"}});
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_NE(std::get<std::string>(parsed).find("PCPORT_PACE"), std::string::npos);
}

}  // namespace
}  // namespace pcport
