// init, the chip's controls and info, on the simulated board.
#include <sys/stat.h>

#include <random>
#include <streambuf>

#include "bus_trace.h"
#include "chip.h"
#include "cli_test.h"
#include "pcport/printable.h"

namespace museload::cli::testing {
namespace {

struct Pair {
  uint8_t reg, value;
};

// A configuration in the maker's manner: mostly the undocumented registers 0x20 to 0x2A, with
// a soft reset among them.
std::vector<Pair> generated_config(size_t count, unsigned seed) {
  // The standard fixes what std::mt19937 yields for a seed, so the same count and seed give the
  // same pairs everywhere. Braces evaluate from left to right, so the register is drawn before the
  // value. random() % 11 is 0 to 10, which keeps the register within 0x20 to 0x2A.
  std::mt19937 random(seed);
  std::vector<Pair> pairs;
  for (size_t i = 0; i < count; ++i)
    pairs.push_back({static_cast<uint8_t>(0x20 + random() % 11), static_cast<uint8_t>(random())});
  // A third of the way in, two pairs are replaced: 0x10 is set to 1 and at once back to 0, so the
  // chip is not left in reset at the end. With 300 pairs these are indices 100 and 101. count must
  // be at least 2, or the second index falls outside the vector.
  pairs[count / 3] = {0x10, 0x01};
  pairs[count / 3 + 1] = {0x10, 0x00};
  return pairs;
}

std::string binary_form(const std::vector<Pair>& pairs) {
  std::string bytes;
  for (const Pair& p : pairs) bytes += {static_cast<char>(p.reg), static_cast<char>(p.value)};
  // FF FF ends the pairs. It cannot be mistaken for one of them, as the registers generated here
  // go no higher than 0x2A. 300 pairs make 602 bytes.
  return bytes + "\xFF\xFF";
}

// One pair a line, in both spellings, with comments and blank lines between; the line of each
// pair is 3 + its index.
std::string text_form(const std::vector<Pair>& pairs) {
  std::string text = "# generated for the test\n\n";
  char line[32];
  for (size_t i = 0; i < pairs.size(); ++i) {
    // Even indices give bare hex, odd ones the 0x spelling with a trailing comment. The letter
    // case of register and value is swapped between the two, so one file also covers both cases.
    // The longer form has 18 characters and fits the buffer.
    std::snprintf(line, sizeof line, i % 2 ? "0x%02X 0x%02x  # pair\n" : "%02x %02X\n",
                  pairs[i].reg, pairs[i].value);
    text += line;
  }
  return text;
}

// What init writes after the configuration: the PLL for 14.7456 MHz, the serial input and
// the request, then the decoder started.
const std::vector<RegisterWrite> kAfterConfig = {
    {0x50, 0x10}, {0x51, 0x00}, {0x52, 0x04}, {0x61, 0x0F}, {0x64, 0x55},
    {0x65, 0x55}, {0x05, 0xA1}, {0x06, 0x0C}, {0x07, 0x00}, {0x0D, 0x00},
    {0x0C, 0x05}, {0x18, 0x04}, {0x72, 0x01}, {0x13, 0x01}, {0x14, 0x00},
};

// The vectors are compared whole, so each pair must appear in file order, repeats included, with
// the fixed closing writes after the last one.
std::vector<RegisterWrite> expected_writes(const std::vector<Pair>& pairs) {
  std::vector<RegisterWrite> writes;
  for (const Pair& p : pairs) writes.push_back({p.reg, p.value});
  writes.insert(writes.end(), kAfterConfig.begin(), kAfterConfig.end());
  return writes;
}

// The parameter is the form of the configuration file: true for text, false for binary. put_config
// writes that form and init adds --binary to match, so a path made by the one suits the other.
class Init : public CliTest, public ::testing::WithParamInterface<bool> {
 public:
  std::string put_config(const std::vector<Pair>& pairs) {
    const std::string path = work.file("config");
    write_file(path, GetParam() ? text_form(pairs) : binary_form(pairs));
    return path;
  }
  // init on the configuration of put_config, in its form.
  Outcome init(const std::string& path) {
    std::vector<std::string> args{"init", "--port", "1", path};
    if (!GetParam()) args.push_back("--binary");
    return run_cli(args);
  }
};

// The trace starts after the file is written and is taken right after the command, so it holds the
// accesses of init alone. register_writes keeps the transactions of three bytes that begin with
// 0x86, so a read of IDENT drops out and the rest must equal the 300 pairs followed by the 15
// closing writes.
TEST_P(Init, WritesEveryPairInOrderThenStartsTheChip) {
  const std::vector<Pair> pairs = generated_config(300, 7);
  const std::string path = put_config(pairs);
  pcport::sim::trace_begin();
  const Outcome r = init(path);
  const auto transactions = bus_transactions(pcport::sim::trace_take());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(register_writes(transactions), expected_writes(pairs));
  // All three bytes of a register write must have been acknowledged. Other lengths are passed
  // over, because the last byte of a read is normally not acknowledged on this kind of bus.
  for (const Transaction& t : transactions) {
    if (t.bytes.size() == 3) {
      EXPECT_EQ(t.acked, std::vector<bool>(3, true));
    }
  }
  // None of these three registers is in the generated configuration, so their values come from the
  // closing writes.
  EXPECT_EQ(pcport::sim::board_register(chip::RUN), 1);
  EXPECT_EQ(pcport::sim::board_register(chip::PLAY), 1);
  EXPECT_EQ(pcport::sim::board_register(chip::MUTE), 0);
  EXPECT_NE(r.out.find("Writing | " + std::string(50, '#') + " | 100% "), std::string::npos)
      << r.out;
}

// The capture file is set before start_board so that the board starts with it. The song needs no
// valid frames: its bytes must arrive in the capture unchanged.
TEST_P(Init, ThenTheBoardPlaysAFile) {
  settings.sim.capture = work.file("capture.bin");
  start_board();
  ASSERT_EQ(init(put_config(generated_config(200, 3))).status, 0);
  std::string song(40'000, '\0');
  // i * 7 alone repeats after 256 bytes; adding i / 300 shifts the pattern every 300 bytes, so a
  // lost or doubled stretch shows. At i = 300 the byte is 2101 mod 256 = 53, where the plain
  // pattern would give 52.
  for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<char>(i * 7 + i / 300);
  write_file(work.file("song.mp3"), song);
  const Outcome r = run_cli({"send", "--port", "1", work.file("song.mp3")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(captured(), song);
}

// Sends everything written to it on, and once `trigger` has been written runs `act`.
class TriggerBuffer : public std::stringbuf {
 public:
  TriggerBuffer(std::string trigger, std::function<void()> act)
      : trigger_(std::move(trigger)), act_(std::move(act)) {}

 protected:
  // Runs when the stream is flushed, so the trigger takes effect at the first flush after its text
  // is complete, not at the write itself. str() holds everything so far, so a trigger split over
  // several writes is still found. std::exchange empties act_ before calling it, so the action
  // runs once even if it flushes this buffer itself. Returning 0 tells the stream that the flush
  // succeeded.
  int sync() override {
    if (act_ && str().find(trigger_) != std::string::npos) std::exchange(act_, nullptr)();
    return 0;
  }

 private:
  std::string trigger_;
  std::function<void()> act_;
};

// The board answers IDENT and is then restarted with never_ack from inside the flush that first
// draws the progress line, so pair 1 is the first write to go unanswered. run is called directly
// because the test needs its own buffer under the output stream.
TEST_P(Init, FirstPairNotAcknowledgedStopsWithItsNumber) {
  const std::vector<Pair> pairs = generated_config(285, 11);
  const std::string path = put_config(pairs);
  // Once the chip has answered IDENT the board stops acknowledging: the progress line is
  // first drawn before pair 1 is written.
  TriggerBuffer out_buffer("\rWriting |", [this] {
    settings.sim.bus_fault = pcport::BusFault::never_ack;
    start_board();
  });
  std::ostream out(&out_buffer);
  std::ostringstream err;
  std::istringstream in;
  Io io{out, err, in, true, [] { return 80; }};
  // The text form passes 5 arguments and leaves a null pointer in the sixth place, as argv has
  // after its last argument in main; the binary form passes 6.
  const char* argv[] = {
      "museload-cli", "init", "--port", "1", path.c_str(), GetParam() ? nullptr : "--binary"};
  EXPECT_EQ(run(GetParam() ? 5 : 6, argv, io), 1);
  char pair[16];
  // The message shows the pair in bare lower-case hex whatever the file's spelling. For text it
  // also gives the line, which is 3 because of the two lines text_form puts first.
  std::snprintf(pair, sizeof pair, "%02x %02x", pairs[0].reg, pairs[0].value);
  const std::string where = GetParam() ? "line 3: " : "";
  EXPECT_EQ(err.str(),
            "museload-cli init: the chip on LPT1 at 0x378 at address 0x43 did not "
            "acknowledge pair 1 (" +
                where + pair + ") of " + path +
                ": check the board's power and cable, then run init again\n");
  EXPECT_EQ(out_buffer.str().find("100%"), std::string::npos) << out_buffer.str();
}

// A cold chip leaves its first three addressings unanswered and takes no data until it is
// set up; init asks again until it answers, and then the board plays.
TEST_P(Init, SetsUpAColdBoardThatThenPlays) {
  settings.sim.cold = true;
  settings.sim.capture = work.file("capture.bin");
  start_board();
  const std::vector<Pair> pairs = generated_config(250, 5);
  const std::string path = put_config(pairs);
  pcport::sim::trace_begin();
  const Outcome r = init(path);
  const auto transactions = bus_transactions(pcport::sim::trace_take());
  ASSERT_EQ(r.status, 0) << r.err;
  // Asserted before indexing: three refused addressings and at least one more transaction must be
  // there.
  ASSERT_GE(transactions.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(transactions[i].bytes, std::vector<uint8_t>{0x86}) << i;
    EXPECT_EQ(transactions[i].acked, std::vector<bool>{false}) << i;
  }
  // The refused attempts hold one byte each, so register_writes drops them and the list must be
  // the same as on a warm chip.
  EXPECT_EQ(register_writes(transactions), expected_writes(pairs));
  std::string song(30'000, '\0');
  for (size_t i = 0; i < song.size(); ++i) song[i] = static_cast<char>(i * 13 + i / 257);
  write_file(work.file("song.mp3"), song);
  const Outcome sent = run_cli({"send", "--port", "1", work.file("song.mp3")});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(support::byte_difference(captured(), song), "");
}

INSTANTIATE_TEST_SUITE_P(Forms, Init, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Text" : "Binary"; });

// The board is there but acknowledges nothing. 50 is only a lower bound for the transactions,
// because the attempts in the other polarity can also look like starts to bus_transactions. No
// register write may be among them: the configuration has to wait until the chip has identified
// itself.
TEST_F(CliTest, InitGivesUpWhenTheChipNeverAnswers) {
  settings.sim.bus_fault = pcport::BusFault::never_ack;
  start_board();
  write_file(work.file("config"), "20 01\n");
  pcport::sim::trace_begin();
  const Outcome r = run_cli({"init", "--port", "1", work.file("config")});
  const auto transactions = bus_transactions(pcport::sim::trace_take());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "museload-cli init: no decoder chip answered on LPT1 at 0x378 at address 0x43 "
            "in 50 reads of IDENT (never acknowledged, not 0xac): check the board's power "
            "and cable, or run 'museload-cli lines'\n");
  // Fifty reads of IDENT, each addressing the chip unanswered; then the other polarity is
  // tried, which this trace's reading of the lines does not follow.
  ASSERT_GE(transactions.size(), 50u);
  for (size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(transactions[i].bytes, std::vector<uint8_t>{0x86}) << i;
    EXPECT_EQ(transactions[i].acked, std::vector<bool>{false}) << i;
  }
  EXPECT_TRUE(register_writes(transactions).empty());
}

enum class Entry { file, directory, fifo };

// One configuration file and its fate. The two register values are checked in both outcomes, so a
// refused file also shows that not even its good first pair was written.
struct ConfigCase {
  const char* what;
  Entry entry;
  std::string content;
  bool binary;           // --binary
  const char* error;     // after the file's name; empty when init sets the chip up
  uint8_t reg20, reg21;  // what the chip holds afterwards (a warm chip starts with 0 there)
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.what;
}

class InitConfigForm : public CliTest, public ::testing::WithParamInterface<ConfigCase> {};

// Text unless --binary: a text file is never read as pairs of bytes, a song never at all.
TEST_P(InitConfigForm, IsReadAsChosenOrRefusedBeforeThePortIsTouched) {
  const ConfigCase& c = GetParam();
  const std::string path = work.file("config");
  if (c.entry == Entry::directory) std::filesystem::create_directory(path);
  // The fifo has no writer, so an ordinary blocking open for reading would hang the test. The
  // refusal has to come without waiting on it.
  if (c.entry == Entry::fifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  }
  if (c.entry == Entry::file) write_file(path, c.content);
  std::vector<std::string> args{"init", "--port", "1", path};
  if (c.binary) args.push_back("--binary");
  // Tracing starts before the command, so for a refused file the empty trace shows that not even a
  // read of IDENT took place.
  pcport::sim::trace_begin();
  const Outcome r = run_cli(args);
  const pcport::TraceLines trace = pcport::sim::trace_take();
  if (*c.error == '\0') {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("is set up and playing"), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "museload-cli init: " + pcport::printable(path) + c.error + "\n");
    EXPECT_EQ(trace, pcport::TraceLines{});
  }
  EXPECT_EQ(pcport::sim::board_register(0x20), c.reg20);
  EXPECT_EQ(pcport::sim::board_register(0x21), c.reg21);
}

// The UTF-8 byte order mark. Its three bytes turn an even length into an odd one, and the cases
// use it with both.
const std::string kBom = "\xEF\xBB\xBF";
// The length is given because the bytes include zeros, at which a plain C string would end.
const std::string kMp3Frame("\xFF\xFB\x90\x44\x00\x00\x00\x00\x20\x5a", 10);

INSTANTIATE_TEST_SUITE_P(
    Cases, InitConfigForm,
    ::testing::Values(
        ConfigCase{.what = "Text",
                   .entry = Entry::file,
                   .content = "20 5a\n21 a5\n",
                   .binary = false,
                   .error = "",
                   .reg20 = 0x5a,
                   .reg21 = 0xa5},
        ConfigCase{.what = "TextWithByteOrderMarkEvenLength",
                   .entry = Entry::file,
                   .content = kBom + "20 5a\n21 a5\n#\n",
                   .binary = false,
                   .error = "",
                   .reg20 = 0x5a,
                   .reg21 = 0xa5},
        ConfigCase{.what = "TextWithByteOrderMarkOddLength",
                   .entry = Entry::file,
                   .content = kBom + "20 5a\n21 a5\n",
                   .binary = false,
                   .error = "",
                   .reg20 = 0x5a,
                   .reg21 = 0xa5},
        ConfigCase{.what = "Utf8CommentEvenLength",
                   .entry = Entry::file,
                   .content = "# \xC2\xA9 the board's maker\n20 5a\n21 a5\n",
                   .binary = false,
                   .error = "",
                   .reg20 = 0x5a,
                   .reg21 = 0xa5},
        ConfigCase{.what = "Utf8CommentOddLength",
                   .entry = Entry::file,
                   .content = "# \xC2\xA9 the board's maker \xE2\x80\x94 \n20 5a\n21 a5\n",
                   .binary = false,
                   .error = "",
                   .reg20 = 0x5a,
                   .reg21 = 0xa5},
        ConfigCase{.what = "EscapeByteInComment",
                   .entry = Entry::file,
                   .content = "# \x1b[1mbold\x1b[0m\n20 5a\n21 a5\n",
                   .binary = false,
                   .error = "",
                   .reg20 = 0x5a,
                   .reg21 = 0xa5},
        ConfigCase{.what = "EscapeByteInAPairOddLength",
                   .entry = Entry::file,
                   .content = "20 5a\n21\x1b a5\n",
                   .binary = false,
                   .error = ":2: \"21\\x1b a5\" is not a pair: each line holds a register and "
                            "a value in hex, like \"3a 01\"",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "EscapeByteInAPairEvenLength",
                   .entry = Entry::file,
                   .content = "20 5a\n21\x1b a5 \n",
                   .binary = false,
                   .error = ":2: \"21\\x1b a5\" is not a pair: each line holds a register and "
                            "a value in hex, like \"3a 01\"",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "WordForValue",
                   .entry = Entry::file,
                   .content = "20 01\n# fine\n21 zz\n",
                   .binary = false,
                   .error = ":3: \"21 zz\" is not a pair: each line holds a register and a value "
                            "in hex, like \"3a 01\"",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "WordAfterByteOrderMarkIsOnItsLine",
                   .entry = Entry::file,
                   .content = kBom + "20 01\r\n21 zz\r\n",
                   .binary = false,
                   .error = ":2: \"21 zz\" is not a pair: each line holds a register and a value "
                            "in hex, like \"3a 01\"",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "ThreeWords",
                   .entry = Entry::file,
                   .content = "20 01 02\n",
                   .binary = false,
                   .error = ":1: \"20 01 02\" is not a pair: each line holds a register and a "
                            "value in hex, like \"3a 01\"",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "ValueTooLarge",
                   .entry = Entry::file,
                   .content = "20 100\n",
                   .binary = false,
                   .error = ":1: \"20 100\" is not a pair: each line holds a register and a "
                            "value in hex, like \"3a 01\"",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "BinaryWithoutTheChoice",
                   .entry = Entry::file,
                   .content = std::string("\x20\x5a\x21\xa5\xff\xff", 6),
                   .binary = false,
                   .error = ":1: not text (a byte that is not UTF-8): a text configuration holds "
                            "one \"REG VALUE\" pair a line; give --binary for a file of "
                            "register/value byte pairs",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "NulByte",
                   .entry = Entry::file,
                   .content = std::string("20 5a\n\x21\x00\n", 9),
                   .binary = false,
                   .error = ":2: not text (a NUL byte): a text configuration holds one \"REG "
                            "VALUE\" pair a line; give --binary for a file of register/value "
                            "byte pairs",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "BinaryByChoice",
                   .entry = Entry::file,
                   .content = std::string("\x20\x5a\x21\xa5\xff\xff\x20\x01", 8),
                   .binary = true,
                   .error = "",
                   .reg20 = 0x5a,
                   .reg21 = 0xa5},
        ConfigCase{.what = "BinaryHalfAPair",
                   .entry = Entry::file,
                   .content = std::string("\x20\x01\x21", 3),
                   .binary = true,
                   .error = ": its 3 bytes end in half a pair: a binary configuration holds "
                            "register/value byte pairs, ended by FF FF",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "Mp3",
                   .entry = Entry::file,
                   .content = kMp3Frame,
                   .binary = false,
                   .error = ": begins with an MPEG audio frame header, as an MP3 file does: give "
                            "the chip's configuration file, and play songs with 'museload-cli "
                            "send'",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "Mp3AsBinary",
                   .entry = Entry::file,
                   .content = kMp3Frame,
                   .binary = true,
                   .error = ": begins with an MPEG audio frame header, as an MP3 file does: give "
                            "the chip's configuration file, and play songs with 'museload-cli "
                            "send'",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "Id3Tag",
                   .entry = Entry::file,
                   .content = std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + kMp3Frame,
                   .binary = true,
                   .error = ": begins with an ID3 tag, as an MP3 file does: give the chip's "
                            "configuration file, and play songs with 'museload-cli send'",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{
            .what = "TextAsBinaryEvenLength",
            .entry = Entry::file,
            .content = "# the maker's set-up, 66 bytes long\n20 5a\n21 a5\n10 01\n10 00\n2a ff\n",
            .binary = true,
            .error = ": this is a text configuration: drop --binary",
            .reg20 = 0,
            .reg21 = 0},
        ConfigCase{.what = "TextAsBinaryOddLength",
                   .entry = Entry::file,
                   .content = "20 5a\n21 a5\n#\n",
                   .binary = true,
                   .error = ": this is a text configuration: drop --binary",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "Empty",
                   .entry = Entry::file,
                   .content = "",
                   .binary = false,
                   .error = ": holds no register pairs before its end: give the chip's "
                            "configuration data, one \"REG VALUE\" pair a line",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "ByteOrderMarkOnly",
                   .entry = Entry::file,
                   .content = kBom,
                   .binary = false,
                   .error = ": holds no register pairs before its end: give the chip's "
                            "configuration data, one \"REG VALUE\" pair a line",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "EndFirst",
                   .entry = Entry::file,
                   .content = "# nothing\nff ff\n20 5a\n",
                   .binary = false,
                   .error = ": holds no register pairs before its end: give the chip's "
                            "configuration data, one \"REG VALUE\" pair a line",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "EmptyAsBinary",
                   .entry = Entry::file,
                   .content = "",
                   .binary = true,
                   .error = ": holds no register pairs before its end: give the chip's "
                            "configuration data, one \"REG VALUE\" pair a line",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "Directory",
                   .entry = Entry::directory,
                   .content = "",
                   .binary = false,
                   .error = ": is a directory",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "Fifo",
                   .entry = Entry::fifo,
                   .content = "",
                   .binary = false,
                   .error = ": is a pipe: save it to a file first",
                   .reg20 = 0,
                   .reg21 = 0},
        ConfigCase{.what = "Utf16",
                   .entry = Entry::file,
                   .content = std::string("\xFF\xFE"
                                          "2\0"
                                          "0\0 \0"
                                          "5\0a\0\n\0",
                                          14),
                   .binary = false,
                   .error = ": UTF-16 text: save it as UTF-8",
                   .reg20 = 0,
                   .reg21 = 0}),
    [](const auto& info) { return std::string(info.param.what); });

// kAfterConfig has 15 entries. With --crystal config its first nine, from 0x50 to 0x07, must be
// missing, so that the file's own 50 07 is not overwritten; only the last six, from 0x0D on,
// follow it.
TEST_F(CliTest, InitWithCrystalConfigLeavesThePllToTheFile) {
  write_file(work.file("config"), "50 07\n");
  pcport::sim::trace_begin();
  const Outcome r = run_cli({"init", "--port", "1", "--crystal", "config", work.file("config")});
  const auto writes = register_writes(bus_transactions(pcport::sim::trace_take()));
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<RegisterWrite> expected{{0x50, 0x07}};
  expected.insert(expected.end(), kAfterConfig.end() - 6, kAfterConfig.end());
  EXPECT_EQ(writes, expected);
}

// A crystal without known values is a usage error with exit status 2. It is found before the port
// is touched, so the trace is empty.
TEST_F(CliTest, InitRefusesACrystalWithoutKnownPllValues) {
  write_file(work.file("config"), "20 01\n");
  pcport::sim::trace_begin();
  const Outcome r = run_cli({"init", "--port", "1", "--crystal", "10", work.file("config")});
  EXPECT_EQ(pcport::sim::trace_take(), pcport::TraceLines{});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "museload-cli init: --crystal: no PLL values are known for a 10 MHz crystal "
            "(known: 14.7456): set the PLL in CONFIG and give --crystal config; see "
            "'museload-cli init --help'\n");
}

// The path is followed by the system's text for ENOENT. The exit status is 1, where an unusable
// option value gives 2.
TEST_F(CliTest, InitMissingConfigIsNamed) {
  const Outcome r = run_cli({"init", "--port", "1", work.file("nothere")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "museload-cli init: " + work.file("nothere") + ": No such file or directory\n");
}

struct ControlCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<RegisterWrite> writes;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
  *os << c.name;
}

class Controls : public CliTest, public ::testing::WithParamInterface<ControlCase> {};

// The writes are compared as a whole list, so an extra write fails just as a missing one does. The
// registers are then looked up on the board itself, which shows that it took the values.
TEST_P(Controls, WriteThePlayMuteAndAttenuationRegisters) {
  const ControlCase& c = GetParam();
  pcport::sim::trace_begin();
  const Outcome r = run_cli(c.args);
  const auto transactions = bus_transactions(pcport::sim::trace_take());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(register_writes(transactions), c.writes);
  for (const RegisterWrite& w : c.writes) EXPECT_EQ(pcport::sim::board_register(w.reg), w.value);
}

// pause clears 0x13 and mutes as well, play reverses both, and mute touches 0x14 alone. A volume
// in dB is written as a positive attenuation to both 0x46 and 0x48: -20 gives 20 twice. -010 must
// give 10, where reading the leading 0 in the C manner would make it octal and give 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Controls,
    ::testing::Values(
        ControlCase{"Play", {"play", "--port", "1"}, {{0x13, 1}, {0x14, 0}}},
        ControlCase{"Pause", {"pause", "--port", "1"}, {{0x13, 0}, {0x14, 1}}},
        ControlCase{"Mute", {"mute", "--port", "1"}, {{0x14, 1}}},
        ControlCase{"VolumeMinus20", {"volume", "--port", "1", "-20"}, {{0x46, 20}, {0x48, 20}}},
        ControlCase{"VolumeLoudest", {"volume", "--port", "1", "0"}, {{0x46, 0}, {0x48, 0}}},
        ControlCase{"VolumeSoftest", {"volume", "--port", "1", "-96"}, {{0x46, 96}, {0x48, 96}}},
        ControlCase{
            "VolumeIsDecimal", {"volume", "--port", "1", "-010"}, {{0x46, 10}, {0x48, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Serves the tests of the cold chip and of the inverting interface. Where out is empty nothing is
// asked of the output, as the comparison then takes a prefix of length 0.
struct ColdCase {
  const char* what;
  std::vector<std::string> args;
  const char* out;  // the start of what it prints
};

void PrintTo(const ColdCase& c, std::ostream* os) {
  *os << c.what;
}

class ColdChip : public CliTest, public ::testing::WithParamInterface<ColdCase> {};

// A chip just out of reset leaves its first three addressings unanswered: each command that
// addresses it asks again, as init does, and then does its work.
TEST_P(ColdChip, IsAskedAgainUntilItAnswers) {
  const ColdCase& c = GetParam();
  settings.sim.cold = true;
  start_board();
  pcport::sim::trace_begin();
  const Outcome r = run_cli(c.args);
  const auto transactions = bus_transactions(pcport::sim::trace_take());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out) << r.out;
  ASSERT_GE(transactions.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(transactions[i].bytes, std::vector<uint8_t>{0x86}) << i;
    EXPECT_EQ(transactions[i].acked, std::vector<bool>{false}) << i;
  }
  // The fourth addressing is acknowledged, so the command needs no more attempts than the three
  // that the cold chip ignores.
  EXPECT_EQ(transactions[3].acked[0], true);
}

// Register 0x01 is IDENT, so i2c get must print 0xac, the value that info shows for it.
INSTANTIATE_TEST_SUITE_P(
    Commands, ColdChip,
    ::testing::Values(
        ColdCase{"Info",
                 {"info", "--port", "1"},
                 "Decoder chip on LPT1 at 0x378 at address 0x43\n"
                 "  IDENT            0xac (the decoder chip)\n"},
        ColdCase{
            "Play", {"play", "--port", "1"}, "The chip on LPT1 at 0x378 at address 0x43: Decodes"},
        ColdCase{
            "Pause", {"pause", "--port", "1"}, "The chip on LPT1 at 0x378 at address 0x43: Stops"},
        ColdCase{
            "Mute", {"mute", "--port", "1"}, "The chip on LPT1 at 0x378 at address 0x43: Silences"},
        ColdCase{"Volume",
                 {"volume", "--port", "1", "-6"},
                 "The chip on LPT1 at 0x378 at address 0x43: volume -6 dB\n"},
        ColdCase{"I2cGet", {"i2c", "get", "--port", "1", "-y", "0x43", "0x01"}, "0xac\n"},
        ColdCase{"I2cSet", {"i2c", "set", "--port", "1", "-y", "0x43", "0x20", "0x5a"}, ""},
        ColdCase{"I2cSetMasked",
                 {"i2c", "set", "--port", "1", "-y", "-m", "0x0f", "0x43", "0x20", "0x5a"},
                 ""}),
    [](const auto& info) { return std::string(info.param.what); });

class Inverted : public CliTest, public ::testing::WithParamInterface<ColdCase> {};

// Behind an interface that inverts both lines, --inverted lets every command that addresses
// the chip reach it.
TEST_P(Inverted, ReachesTheChipBehindAnInvertingInterface) {
  const ColdCase& c = GetParam();
  settings.sim.inverted = true;
  start_board();
  std::vector<std::string> args = c.args;
  // Run once without the option first: if the simulated interface did not really invert the lines,
  // the second run would prove nothing. The option is then added after the operands and must still
  // count there.
  EXPECT_NE(run_cli(args).status, 0) << "reached without --inverted";
  args.push_back("--inverted");
  const Outcome r = run_cli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, std::string(c.out).size()), c.out) << r.out;
}

// I2cGetBlock reads two registers from 0x00 on: VERSION, 0x01, and then IDENT, 0xac, the same
// values that the Info case prints.
INSTANTIATE_TEST_SUITE_P(
    Commands, Inverted,
    ::testing::Values(
        ColdCase{"Info",
                 {"info", "--port", "1"},
                 "Decoder chip on LPT1 at 0x378 at address 0x43 behind an inverting interface\n"
                 "  IDENT            0xac (the decoder chip)\n"
                 "  VERSION          0x01\n"},
        ColdCase{"Pause",
                 {"pause", "--port", "1"},
                 "The chip on LPT1 at 0x378 at address 0x43 behind an inverting interface: Stops"},
        ColdCase{"I2cGetBlock",
                 {"i2c", "get", "--port", "1", "-y", "0x43", "0x00", "i", "2"},
                 "0x01 0xac\n"},
        ColdCase{"I2cSet", {"i2c", "set", "--port", "1", "-y", "0x43", "0x20", "0x5a"}, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// The outcome is read from the board's registers, as bus_transactions follows the lines in normal
// polarity only. send must refuse the option with exit status 2, and its message is about the
// option, not about being handed a configuration instead of a song.
TEST_F(CliTest, InitAndSetBehindAnInvertingInterfaceWriteTheRegisters) {
  settings.sim.inverted = true;
  start_board();
  write_file(work.file("config"), "20 5a\n21 a5\n");
  const Outcome r = run_cli({"init", "--port", "1", "--inverted", work.file("config")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pcport::sim::board_register(0x20), 0x5a);
  EXPECT_EQ(pcport::sim::board_register(0x21), 0xa5);
  EXPECT_EQ(pcport::sim::board_register(chip::RUN), 1);
  const Outcome sent = run_cli({"send", "--port", "1", "--inverted", work.file("config")});
  EXPECT_EQ(sent.status, 2);
  EXPECT_EQ(sent.err,
            "museload-cli send: --inverted: the stream goes out in PINWEAVE's normal polarity "
            "only, so send needs a board wired straight to the port; see 'museload-cli send "
            "--help'\n");
}

// The range is -96 to 0, so 1 and -97 are the nearest whole numbers outside it. The "--" ends the
// options, so a value that begins with a minus sign is taken as the operand. The four cases share
// the exit status 2 and differ only in the reason given.
TEST_F(CliTest, VolumeOutsideTheChipsRangeIsAUsageError) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "1 dB is out of range"},
      {"-97", "-97 dB is out of range"},
      {"loud", "\"loud\" is not a number of dB"},
      {"-10.5", "\"-10.5\" is not a whole number of dB"},
  };
  for (const auto& [db, why] : cases) {
    const Outcome r = run_cli({"volume", "--port", "1", "--", db});
    EXPECT_EQ(r.status, 2) << db;
    EXPECT_EQ(r.err, std::string("museload-cli volume: DB: ") + why +
                         ": give a whole number from -96 to 0; see 'museload-cli volume --help'\n");
  }
}

// A crystal is known by its value, however it is written.
TEST_F(CliTest, InitKnowsTheCrystalByItsValue) {
  write_file(work.file("config"), "20 01\n");
  pcport::sim::trace_begin();
  // 14.74560 has one digit more than the known 14.7456, so comparing the text would refuse it. The
  // expected writes include the PLL values, which shows that it was taken for the known crystal
  // and not merely let through.
  const Outcome r = run_cli({"init", "--port", "1", "--crystal", "14.74560", work.file("config")});
  const auto writes = register_writes(bus_transactions(pcport::sim::trace_take()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(writes, expected_writes({{0x20, 0x01}}));
}

// A board_port of 0 means that no port has a board. A control command gives up after 50 tries, as
// init does, but its advice also points to init, since the chip may not have been set up yet.
TEST_F(CliTest, ControlsWithoutAChipSayWhatIsLikeliest) {
  settings.sim.board_port = 0;
  start_board();
  const Outcome r = run_cli({"play", "--port", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "museload-cli play: no chip answered on LPT1 at 0x378 at address 0x43 in 50 "
            "tries: check that the board is powered and its cable plugged in, then run "
            "'museload-cli init CONFIG' to set the chip up (or 'museload-cli lines' to test "
            "the cable)\n");
}

// The whole output is fixed, so a change to a label, a column or the order of the lines shows
// here. The default board is warm: it runs and plays without an init. As no stream has reached it,
// there is no sync and no header, and the frame count is 0.
TEST_F(CliTest, InfoOfAChipThatHasNotSeenAStream) {
  const Outcome r = run_cli({"info", "--port", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Decoder chip on LPT1 at 0x378 at address 0x43\n"
            "  IDENT            0xac (the decoder chip)\n"
            "  VERSION          0x01\n"
            "  RUN              0x01 running\n"
            "  PLAY             0x01 playing\n"
            "  MUTE             0x00 sounding\n"
            "  SOFT_RESET       0x00 not in reset\n"
            "  DATA_REQ_ENABLE  0x04 data request on\n"
            "  SYNCSTATUS       0x00 searching for sync\n"
            "  Header           none: not synchronised\n"
            "  FRAME_CNT        0 frames\n"
            "  AVERAGE_BITRATE  0 kbit/s\n");
}

struct InfoCase {
  const char* what;
  bool cold;
  // Empty when the chip is to be looked at just as start_board leaves it.
  std::vector<std::string> before;  // a command run first
  const char* controls;             // the lines of RUN to DATA_REQ_ENABLE
};

void PrintTo(const InfoCase& c, std::ostream* os) {
  *os << c.what;
}

class InfoControls : public CliTest, public ::testing::WithParamInterface<InfoCase> {};

// What keeps a chip from playing or asking for data is read from the chip itself.
TEST_P(InfoControls, ShowWhatRunsAndWhatAsksForData) {
  const InfoCase& c = GetParam();
  settings.sim.cold = c.cold;
  start_board();
  if (!c.before.empty()) {
    ASSERT_EQ(run_cli(c.before).status, 0);
  }
  const Outcome r = run_cli({"info", "--port", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // VERSION, the five control lines and the start of SYNCSTATUS are searched for as one string, so
  // nothing may stand between them.
  EXPECT_NE(
      r.out.find(std::string("  VERSION          0x01\n") + c.controls + "  SYNCSTATUS       "),
      std::string::npos)
      << r.out;
}

// The states are a chip before its set-up, one put into soft reset by writing 1 to 0x10, and one
// that is paused. In the second, RUN and PLAY still read 1, so the SOFT_RESET line alone tells why
// no data is asked for. Pausing shows in PLAY and MUTE, while the data request stays on.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoControls,
    ::testing::Values(InfoCase{"Cold",
                               true,
                               {},
                               "  RUN              0x00 stopped: it decodes nothing\n"
                               "  PLAY             0x00 paused\n"
                               "  MUTE             0x00 sounding\n"
                               "  SOFT_RESET       0x00 not in reset\n"
                               "  DATA_REQ_ENABLE  0x00 data request off: it asks for no data\n"},
                      InfoCase{"HeldInSoftReset",
                               false,
                               {"i2c", "set", "--port", "1", "-y", "0x43", "0x10", "0x01"},
                               "  RUN              0x01 running\n"
                               "  PLAY             0x01 playing\n"
                               "  MUTE             0x00 sounding\n"
                               "  SOFT_RESET       0x01 held in soft reset: it asks for no data\n"
                               "  DATA_REQ_ENABLE  0x04 data request on\n"},
                      InfoCase{"Paused",
                               false,
                               {"pause", "--port", "1"},
                               "  RUN              0x01 running\n"
                               "  PLAY             0x00 paused\n"
                               "  MUTE             0x01 muted\n"
                               "  SOFT_RESET       0x00 not in reset\n"
                               "  DATA_REQ_ENABLE  0x04 data request on\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// A configuration for a cold chip, with the way the simulated data request behaves; held_low keeps
// the request down even when the registers would allow it.
struct RequestCase {
  const char* what;
  const char* config;
  pcport::RequestMode request;
  int status;
  const char* said;  // part of the line init ends with
};

void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.what;
}

class InitRequest : public CliTest, public ::testing::WithParamInterface<RequestCase> {};

// init says "playing" only once the chip asks for data; otherwise it names what holds the
// request down, and send would have waited on it.
TEST_P(InitRequest, RisesBeforeInitSaysPlaying) {
  const RequestCase& c = GetParam();
  settings.sim.cold = true;
  settings.sim.request = c.request;
  start_board();
  write_file(work.file("config"), c.config);
  const Outcome r = run_cli({"init", "--port", "1", work.file("config")});
  EXPECT_EQ(r.status, c.status);
  const std::string& said = c.status == 0 ? r.out : r.err;
  // Takes the last line of the text. The search starts just before the final newline and keeps
  // what follows the newline it finds: in a, newline, b, newline it starts at index 2, finds the
  // one at index 1 and leaves b with its newline. With a single line nothing is found, npos + 1
  // wraps to 0, and the whole text is taken.
  const std::string line = said.substr(said.rfind('\n', said.size() - 2) + 1);
  EXPECT_NE(line.find(c.said), std::string::npos) << said;
  if (c.status != 0) {
    EXPECT_EQ(r.out.find("playing"), std::string::npos) << r.out;
  }
}

// ResetEnded sets 0x10 and clears it again, so the chip can ask for data. HeldInSoftReset leaves
// out the 10 00, and the message names both the register and the missing pair. In the last case no
// register is to blame, so the message turns to the wiring. The first two also check "3 pairs"
// against "1 pair"; the slash there begins the file's absolute path.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitRequest,
    ::testing::Values(
        RequestCase{"ResetEnded", "20 01\n10 01\n10 00\n", pcport::RequestMode::normal, 0,
                    "is set up and playing: 3 pairs from /"},
        RequestCase{"OnePair", "20 01\n", pcport::RequestMode::normal, 0,
                    "is set up and playing: 1 pair from /"},
        RequestCase{"HeldInSoftReset", "20 01\n10 01\n", pcport::RequestMode::normal, 1,
                    "but asks for no data: SOFT_RESET (0x10) holds 0x01: the chip is held in "
                    "soft reset; end the soft reset in CONFIG with \"10 00\", then run init "
                    "again\n"},
        RequestCase{"HeldBeyondTheChip", "20 01\n", pcport::RequestMode::held_low, 1,
                    "but asks for no data: its data request (status bit 4, the Select input on "
                    "pin 13) stays low though no register holds it: check that the board's "
                    "request line reaches pin 13\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// After a sample of 128 kbit/s MPEG 1 layer III frames: 44100 Hz, 417 or 418 bytes a frame.
TEST_F(CliTest, InfoAfterASongTellsWhatWasDecoded) {
  settings.sim.pace = pcport::Pace::instant;
  start_board();
  const std::string sample = SAMPLES_DIR "/Chime-128k.mp3";
  ASSERT_EQ(run_cli({"send", "--port", "1", sample}).status, 0);
  const Outcome r = run_cli({"info", "--port", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string out = r.out;
  EXPECT_NE(out.find("  SYNCSTATUS       0x02 synchronised\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" MPEG 1, layer III, 128 kbit/s, 44100 Hz, "), std::string::npos) << out;
  EXPECT_NE(out.find("  AVERAGE_BITRATE  128 kbit/s\n"), std::string::npos) << out;
  const size_t frames_at = out.find("  FRAME_CNT        ");
  ASSERT_NE(frames_at, std::string::npos);
  // 19 is the length of the label with its padding; std::stol then reads the digits and stops at
  // the space before "frames".
  const long frames = std::stol(out.substr(frames_at + 19));
  const long bytes = static_cast<long>(std::filesystem::file_size(sample));
  // At 128 kbit/s and 44100 Hz a frame averages 144 * 128000 / 44100 = 417.96 bytes, hence 417 or
  // 418. The size divided by 417 is the most frames the file can hold; the lower bound allows two
  // fewer than the size divided by 418. For a file of 41,800 bytes, 98 to 100 frames would pass.
  EXPECT_GT(frames, bytes / 418 - 3) << out;
  EXPECT_LE(frames, bytes / 417) << out;
}

// The fields lie at fixed bits. In 0x1B9044, bits 20 and 19 are the version (11, MPEG 1), 18 and
// 17 the layer (01, layer III), 15 to 12 the bit rate index (9), 11 and 10 the sample rate index
// (0), and 7 and 6 the channel mode (01, joint stereo).
TEST(Header, InWords) {
  struct Case {
    uint32_t header;
    const char* words;
  };
  // The low 21 bits of real frame headers: FF FB 90 44 is MPEG 1 layer III at 128 kbit/s.
  const Case cases[] = {
      {0x1B9044, "MPEG 1, layer III, 128 kbit/s, 44100 Hz, joint stereo"},
      {0x1BE0C4, "MPEG 1, layer III, 320 kbit/s, 44100 Hz, mono"},
      {0x1B5404, "MPEG 1, layer III, 64 kbit/s, 48000 Hz, stereo"},
      {0x13A884, "MPEG 2, layer III, 96 kbit/s, 16000 Hz, dual channel"},
      {0x031844, "MPEG 2.5, layer III, 8 kbit/s, 8000 Hz, joint stereo"},
      {0x1D9004, "MPEG 1, layer II, 160 kbit/s, 44100 Hz, stereo"},
      {0x1F9004, "MPEG 1, layer I, 288 kbit/s, 44100 Hz, stereo"},
      {0x1B0044, "MPEG 1, layer III, free bit rate, 44100 Hz, joint stereo"},
      {0x1BFC44, "MPEG 1, layer III, bit rate index 15, sample rate index 3, joint stereo"},
      {0x0B9044,
       "reserved version, layer III, bit rate index 9, sample rate index 0, joint stereo"},
  };
  // A rate that cannot be named must come out as its index: 0x1BFC44 has bit rate index 15 and
  // sample rate index 3. The reserved version in 0x0B9044 leaves no table to look in, so 9 and 0
  // are shown as indices although they have meanings under MPEG 1. Bit rate index 0 is the free
  // format and has words of its own.
  for (const Case& c : cases)
    EXPECT_EQ(chip::describe_header(c.header), c.words) << std::hex << c.header;
}

}  // namespace
}  // namespace museload::cli::testing
