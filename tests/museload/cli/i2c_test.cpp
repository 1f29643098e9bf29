// The i2c commands' output against i2c-tools' documented layouts, written out here by hand.
#include "bus_trace.h"
#include "cli_test.h"

namespace museload::cli::testing {
namespace {

using I2c = CliTest;

// i2cdetect's grid: the board at 0x43, the default range 0x08 to 0x77.
const char* const kDetectGrid =
    "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
    "00:                         -- -- -- -- -- -- -- -- \n"
    "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "40: -- -- -- 43 -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
    "70: -- -- -- -- -- -- -- --                         \n";

// SetUp's board answers at 0x43, so the grid has one filled cell, in row 40, column 3. Columns 0
// to 7 of row 00 and 8 to f of row 70 are blank, not "--", because the default range leaves them
// out.
TEST_F(I2c, DetectShowsTheGridWithTheAddressThatAnswers) {
  // -y skips the question. Without it the empty default input of run_cli would count as end of
  // input and the command would stop with status 1.
  const Outcome r = run_cli({"i2c", "detect", "--port", "1", "-y"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDetectGrid);
  EXPECT_EQ(r.err, "");
}

// With -a the cells the default range leaves blank, 0x00 to 0x07 and 0x78 to 0x7f, are filled in
// too. The chip sits at 0x08, the lowest address of the default range, so the grid also shows that
// nothing is left at 0x43.
TEST_F(I2c, DetectWithAllScansEveryAddress) {
  settings.sim.i2c_address = 0x08;
  // SetUp has already built a board from the former settings, so a changed field needs another
  // reset before the command runs.
  start_board();
  const Outcome r = run_cli({"i2c", "detect", "--port", "1", "-y", "-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
            "00: -- -- -- -- -- -- -- -- 08 -- -- -- -- -- -- -- \n"
            "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
            "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
            "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
            "40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
            "50: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
            "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"
            "70: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n");
}

// With no mode word the command reads one byte, here the 0xac that register 0x01 holds. Standard
// output carries the value and its newline and nothing else, so a script can take it as it stands.
TEST_F(I2c, GetPrintsTheByteInHex) {
  const Outcome r = run_cli({"i2c", "get", "--port", "1", "-y", "0x43", "0x01"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0xac\n");
}

// The board keeps its registers from one run_cli to the next, since only start_board resets it.
// The dump at the end therefore shows what both set commands wrote, and the order of the calls
// matters.
TEST_F(I2c, SetThenGetAndDumpShowTheValues) {
  // Addresses in decimal and hex alike, as i2c-tools reads them.
  EXPECT_EQ(run_cli({"i2c", "set", "--port", "1", "-y", "67", "0x20", "0x41"}).status, 0);
  // The two calls swap notations: 67 is 4 * 16 + 3, or 0x43, and 32 is 0x20. A parser that took
  // bare digits as hex would reach another address or register.
  EXPECT_EQ(run_cli({"i2c", "get", "--port", "1", "-y", "0x43", "32"}).out, "0x41\n");
  // Nine values go to 0x21 through 0x29, right after the 0x41 already at 0x20. They are picked for
  // the dump's text column: printable characters, a space, and bytes with no printable form,
  // including both 0x00 and 0xff.
  const Outcome block = run_cli({"i2c", "set", "--port", "1", "-y", "0x43", "0x21", "0x42", "0x7a",
                                 "0x00", "0xff", "0x7f", "0x0a", "0x80", "0x20", "0x7e", "i"});
  EXPECT_EQ(block.status, 0) << block.err;
  const Outcome r = run_cli({"i2c", "dump", "--port", "1", "-y", "0x43"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A warm chip: VERSION 0x01, IDENT 0xac, REQ_POL 0x01, PLAY 1, DATA_REQ_ENABLE 0x04,
  // SOFTVERSION 0x22 and RUN 1; the configuration area keeps what was written.
  const std::string zeros = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00    ................\n";
  // In the text column 0x00 and 0xff show as a dot, other unprintable bytes as a question mark,
  // and printable ones as themselves. So 7a 00 ff 7f 0a 80 20 7e reads z, two dots, three question
  // marks, a space and a tilde.
  std::string expected =
      "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
      "00: 01 ac 00 00 00 00 00 00 00 00 00 00 01 00 00 00    ??..........?...\n"
      "10: 00 00 00 01 00 00 00 00 04 00 00 00 00 00 00 00    ...?....?.......\n"
      "20: 41 42 7a 00 ff 7f 0a 80 20 7e 00 00 00 00 00 00    ABz..??? ~......\n";
  // The remaining rows are built in a loop, as they are all zeros but for row 70. The counter is
  // an int because it has to reach 0x100 to end the loop; an 8-bit one would wrap from 0xf0 to
  // 0x00 and go on.
  for (int row = 0x30; row <= 0xF0; row += 0x10) {
    char label[8];
    // The label is two hex digits, a colon and a space, so five bytes with the terminator, which
    // fits the eight of the buffer.
    std::snprintf(label, sizeof label, "%02x: ", row);
    expected +=
        label + (row == 0x70
                     ? "00 22 01 00 00 00 00 00 00 00 00 00 00 00 00 00    .\"?.............\n"
                     : zeros);
  }
  // The whole text is compared at once, so spacing, row order and trailing blanks count as much as
  // the values.
  EXPECT_EQ(r.out, expected);
}

// The test looks at the bus on two levels: first as decoded transactions, to see how many there
// are, then as the raw port writes of the last one, to fix the exact order of the line changes.
TEST_F(I2c, SetOfOneValueIsBustapsThreeByteCommand) {
  pcport::sim::trace_begin();
  ASSERT_EQ(run_cli({"i2c", "set", "--port", "1", "-y", "0x43", "0x20", "0x5a"}).status, 0);
  const pcport::TraceLines trace = pcport::sim::trace_take();
  // The chip's address is tried first, as for a chip just out of reset.
  const auto transactions = bus_transactions(trace);
  // This has to be an ASSERT, because the next line indexes the list and an EXPECT would carry on
  // with a list that may be empty.
  ASSERT_EQ(transactions.size(), 2u);
  // 0x86 is the 7-bit address 0x43 shifted left by one, with the low bit 0 for a write. The first
  // transaction holds that byte alone.
  EXPECT_EQ(transactions[0].bytes, std::vector<uint8_t>{0x86});
  pcport::TraceLines writes;
  // Lines that start with W are the writes. From the eighth character on they hold the value
  // written, which is the part compared with the two-digit strings below.
  for (const std::string& line : trace)
    if (line[0] == 'W') writes.push_back(line.substr(7));
  // A start, three bytes of nine clocks each released on the ninth, a stop with its last
  // byte twice: 88 writes with no pause, as BUSTAP's command makes them.
  pcport::TraceLines expected{"FF", "FD", "FC"};
  // In these values bit 0 is the clock and bit 1 the data line. FF, FD, FC is thus a start: data
  // falls while the clock is high, then the clock falls. The bytes that follow are address,
  // register and value.
  for (uint8_t byte : {uint8_t{0x86}, uint8_t{0x20}, uint8_t{0x5a}}) {
    // Bits go out highest first, as I2C requires. The first byte, 0x86, is 10000110, so it begins
    // with FE FF FE for the 1 and FC FD FC for the 0 after it.
    for (int bit = 7; bit >= 0; --bit) {
      const bool one = byte >> bit & 1;
      // Each bit takes three writes: data set with the clock low, clock high, clock low again.
      // Data must hold still while the clock is high, or the chip would see a start or a stop.
      expected.insert(expected.end(), {one ? "FE" : "FC", one ? "FF" : "FD", one ? "FE" : "FC"});
    }
    // On the ninth clock the data line is left high, so that the chip can pull it low to
    // acknowledge.
    expected.insert(expected.end(), {"FE", "FF", "FE"});
  }
  // Data rises from FD to FF while the clock is high, which is the stop. The count adds up to 3
  // for the start, 3 * 27 for the bytes and 4 here, 88 in all.
  expected.insert(expected.end(), {"FC", "FD", "FF", "FF"});
  // The address probe comes first in the trace, so there must be more writes than the 88 expected.
  // The check also keeps the iterator below from being moved back past the beginning.
  ASSERT_GT(writes.size(), expected.size());
  // Only the tail of the trace is compared, since the writes before it belong to the probe.
  EXPECT_EQ(
      pcport::TraceLines(writes.end() - static_cast<ptrdiff_t>(expected.size()), writes.end()),
      expected);
}

// The register index is sent once and the chip moves on by itself for each further value. Separate
// writes per value would give four transactions here instead of two.
TEST_F(I2c, SetOfSeveralValuesIsOneTransaction) {
  pcport::sim::trace_begin();
  ASSERT_EQ(run_cli({"i2c", "set", "--port", "1", "-y", "0x43", "0x30", "1", "2", "3", "i"}).status,
            0);
  const auto transactions = bus_transactions(pcport::sim::trace_take());
  ASSERT_EQ(transactions.size(), 2u);
  EXPECT_EQ(transactions[0].bytes, std::vector<uint8_t>{0x86});
  EXPECT_EQ(transactions[1].bytes, (std::vector<uint8_t>{0x86, 0x30, 1, 2, 3}));
  // Five acknowledges: one for the address byte, one for the register index and one for each of
  // the three values.
  EXPECT_EQ(transactions[1].acked, std::vector<bool>(5, true));
}

// i2cdump would fill its grid with XX; here an absent device is one line on stderr.
TEST_F(I2c, DumpOfAnAddressThatDoesNotAnswerIsOneLine) {
  // The board answers at 0x43, so nothing acknowledges 0x44. The address is within the allowed
  // range, which makes this a failure on the bus with status 1 and not a wrong command line with
  // status 2.
  const Outcome r = run_cli({"i2c", "dump", "--port", "1", "-y", "0x44"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "museload-cli i2c dump: no device answered at 0x44 on LPT1 at 0x378 (in 50 "
            "tries)\n");
}

// One command line run on a freshly built and preloaded chip, with what it must print and leave
// behind.
struct ModeCase {
  // It also becomes the last part of the test's name, so it has to be unique in its suite and made
  // of letters and digits only, as googletest demands.
  const char* what;
  std::vector<std::string> args;  // after "i2c"
  // Compared in full. It is a std::string because the dump cases put their rows together with +,
  // padding included.
  std::string out;
  std::vector<RegisterWrite> after;  // registers the chip holds afterwards
};

// googletest finds this overload through the parameter's namespace and prints the case's name in
// failures instead of the raw bytes of the struct. It must stay in the same namespace as the type.
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.what;
}

// Deriving from the fixture gives each case its own SetUp, and so its own board: what one case
// writes cannot reach the next.
class I2cModes : public I2c, public ::testing::WithParamInterface<ModeCase> {};

// i2cget's, i2cset's, i2cdump's and i2cdetect's modes and options, on a chip that holds
// 0x41 0x42 at 0x20 and 0x21.
TEST_P(I2cModes, ReadAndWriteAsI2cToolsDo) {
  const ModeCase& c = GetParam();
  // An ASSERT, because the expected outputs and the masked write all rest on these two values
  // being in place.
  ASSERT_EQ(
      run_cli({"i2c", "set", "--port", "1", "-y", "0x43", "0x20", "0x41", "0x42", "i"}).status, 0);
  std::vector<std::string> args{"i2c"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome r = run_cli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, c.out);
  // The registers are read from the simulator and not with another i2c get, so that a fault in
  // reading cannot hide one in writing. An empty list checks nothing.
  for (const RegisterWrite& w : c.after) EXPECT_EQ(pcport::sim::board_register(w.reg), w.value);
}

// Words have the low byte first: 0x41 and 0x42 read as 0x4241, and 0x1234 leaves 0x34 at 0x30. The
// mask keeps the bits it lacks: 0x41 with 0xff under 0x0f gives 0x40 | 0x0f, or 0x4f. A ranged
// dump prints just the rows it touches, each of the 14 cells outside the range being three spaces,
// hence the 42; detect prints all eight rows. Note that -r means a range to dump but probing by
// read to detect.
INSTANTIATE_TEST_SUITE_P(
    Cases, I2cModes,
    ::testing::Values(
        ModeCase{"GetByte", {"get", "--port", "1", "-y", "0x43", "0x20", "b"}, "0x41\n", {}},
        ModeCase{"GetWordLowByteFirst",
                 {"get", "--port", "1", "-y", "0x43", "0x20", "w"},
                 "0x4241\n",
                 {}},
        ModeCase{"GetWriteByteReadByte",
                 {"get", "--port", "1", "-y", "0x43", "0x01", "c"},
                 "0xac\n",
                 {}},
        ModeCase{"GetBlock",
                 {"get", "--port", "1", "-y", "0x43", "0x20", "i", "3"},
                 "0x41 0x42 0x00\n",
                 {}},
        ModeCase{"GetForced", {"get", "--port", "1", "-f", "-y", "0x43", "0x21"}, "0x42\n", {}},
        ModeCase{"SetWord",
                 {"set", "--port", "1", "-y", "0x43", "0x30", "0x1234", "w"},
                 "",
                 {{0x30, 0x34}, {0x31, 0x12}}},
        ModeCase{"SetByteWithMask",
                 {"set", "--port", "1", "-y", "-m", "0x0f", "0x43", "0x20", "0xff"},
                 "",
                 {{0x20, 0x4f}, {0x21, 0x42}}},
        ModeCase{"SetBlockByMode",
                 {"set", "--port", "1", "-y", "0x43", "0x22", "7", "i"},
                 "",
                 {{0x22, 0x07}}},
        ModeCase{"DumpRange",
                 {"dump", "--port", "1", "-y", "-r", "0x1e-0x21", "0x43"},
                 "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
                 "10: " +
                     std::string(42, ' ') + "00 00    " + std::string(14, ' ') + "..\n" +
                     "20: 41 42 " + std::string(42, ' ') + "   AB" + std::string(14, ' ') + "\n",
                 {}},
        ModeCase{"DumpModeByName",
                 {"dump", "--port", "1", "-y", "-r", "0x20-0x21", "0x43", "byte"},
                 "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
                 "20: 41 42 " +
                     std::string(42, ' ') + "   AB" + std::string(14, ' ') + "\n",
                 {}},
        ModeCase{"DetectRangeByRead",
                 {"detect", "--port", "1", "-y", "-r", "0x40", "0x47"},
                 "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
                 "00:                                                 \n"
                 "10:                                                 \n"
                 "20:                                                 \n"
                 "30:                                                 \n"
                 "40: -- -- -- 43 -- -- -- --                         \n"
                 "50:                                                 \n"
                 "60:                                                 \n"
                 "70:                                                 \n",
                 {}}),
    [](const auto& info) { return std::string(info.param.what); });

// Like ModeCase, but with answers to the questions, a status and an error text, since many of
// these commands are refused. The designated initializers below must follow the order of the
// fields here.
struct SetCase {
  const char* what;
  std::vector<std::string> args;  // after "i2c set --port 1"
  const char* input;              // the answers to the questions
  int status;
  std::string out;
  std::string err;  // after the questions
  std::vector<RegisterWrite> after;
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.what;
}

class I2cSetRules : public I2c, public ::testing::WithParamInterface<SetCase> {};

// The end shared by all the questions. The test cuts stderr after it, so that the cases list just
// what follows.
const std::string kQuestionTail = "Continue? [Y/n] ";

// i2cset's rules, on a chip that holds 0x41 0x42 at 0x20 and 0x21 and 0 from 0xf0 on: a mode
// for more than one value, at most 32 of them and none past the last register, a mask that
// writes something and a second question with the value it makes, -r comparing what reads
// back, c writing the register alone. What is refused touches nothing.
TEST_P(I2cSetRules, AreThoseOfI2cset) {
  const SetCase& c = GetParam();
  // The preload comes before trace_begin, so that its own traffic is not taken for traffic of the
  // command under test.
  ASSERT_EQ(
      run_cli({"i2c", "set", "--port", "1", "-y", "0x43", "0x20", "0x41", "0x42", "i"}).status, 0);
  std::vector<std::string> args{"i2c", "set", "--port", "1"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  pcport::sim::trace_begin();
  const Outcome r = run_cli(args, c.input);
  const auto transactions = bus_transactions(pcport::sim::trace_take());
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  // The last match counts, as a masked write asks twice: stderr is cut after the second question.
  // With -y there is no question, rfind gives npos and the text is compared from its start.
  const size_t asked = r.err.rfind(kQuestionTail);
  EXPECT_EQ(r.err.substr(asked == std::string::npos ? 0 : asked + kQuestionTail.size()), c.err)
      << r.err;
  // Status 2 means the command line was refused, and then not even the address probe may appear. A
  // status of 1 can come after bus traffic, as when a value does not read back.
  if (c.status == 2) {
    EXPECT_TRUE(transactions.empty());
  }
  // This runs for refused commands too, and shows that the registers kept their former values.
  for (const RegisterWrite& w : c.after) EXPECT_EQ(pcport::sim::board_register(w.reg), w.value);
}

// Builds a block whose values count up from 0x60, so each register shows which value it got and
// none is mistaken for an untouched 0. Even 40 values end at 0x87, within a byte, so it is the
// block's length or end that gets refused and not a value.
std::vector<std::string> values_from(const char* first, int count, const char* mode) {
  std::vector<std::string> args{"-y", "0x43", first};
  for (int i = 0; i < count; ++i) args.push_back(std::to_string(0x60 + i));
  args.push_back(mode);
  return args;
}

// The limits are tried from both sides. 32 values from 0xd0 end at 0xef with 0x7f and leave 0xf0
// alone; 33 are too many. 8 values from 0xf8 end exactly at 0xff; a ninth would need 0x100, and
// register 0x00 must still hold its 0x01. 40 values from 0xf0 break both limits, and the count is
// the one reported. Without a mode the last word is taken for it, so a forgotten i gives an error
// about mode 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, I2cSetRules,
    ::testing::Values(
        SetCase{.what = "SeveralValuesWithoutAMode",
                .args = {"-y", "0x43", "0x43", "0x46", "5"},
                .input = "",
                .status = 2,
                .out = "",
                .err = "museload-cli i2c set: mode 5 is not c, b, w or i: several values are an "
                       "I2C block only with mode i as the last word; see 'museload-cli i2c set "
                       "--help'\n",
                .after = {{0x43, 0x00}, {0x44, 0x00}}},
        SetCase{.what = "BlockOfThirtyTwo",
                .args = values_from("0xd0", 32, "i"),
                .input = "",
                .status = 0,
                .out = "",
                .err = "",
                .after = {{0xd0, 0x60}, {0xef, 0x7f}, {0xf0, 0x00}}},
        SetCase{.what = "BlockOfThirtyThree",
                .args = values_from("0xd0", 33, "i"),
                .input = "",
                .status = 2,
                .out = "",
                .err = "museload-cli i2c set: 33 values: an I2C block holds at most 32; see "
                       "'museload-cli i2c set --help'\n",
                .after = {{0xd0, 0x00}}},
        SetCase{.what = "BlockToTheLastRegister",
                .args = values_from("0xf8", 8, "i"),
                .input = "",
                .status = 0,
                .out = "",
                .err = "",
                .after = {{0xf8, 0x60}, {0xff, 0x67}}},
        SetCase{.what = "BlockPastTheLastRegister",
                .args = values_from("0xf0", 40, "i"),
                .input = "",
                .status = 2,
                .out = "",
                .err = "museload-cli i2c set: 40 values: an I2C block holds at most 32; see "
                       "'museload-cli i2c set --help'\n",
                .after = {{0xf0, 0x00}, {0x10, 0x00}}},
        SetCase{.what = "BlockThatWouldWrap",
                .args = values_from("0xf8", 9, "i"),
                .input = "",
                .status = 2,
                .out = "",
                .err = "museload-cli i2c set: a block of 9 values from register 0xf8 runs past "
                       "register 0xff; see 'museload-cli i2c set --help'\n",
                .after = {{0xf8, 0x00}, {0x00, 0x01}}},
        SetCase{.what = "MaskOfNoBit",
                .args = {"-y", "-m", "0", "0x43", "0x20", "0xff"},
                .input = "",
                .status = 2,
                .out = "",
                .err = "museload-cli i2c set: mask 0 writes no bit: give the bits to write; see "
                       "'museload-cli i2c set --help'\n",
                .after = {{0x20, 0x41}}},
        SetCase{.what = "MaskWithABlock",
                .args = {"-y", "-m", "0x0f", "0x43", "0x20", "1", "2", "i"},
                .input = "",
                .status = 2,
                .out = "",
                .err = "museload-cli i2c set: -m goes with modes b and w only; see "
                       "'museload-cli i2c set --help'\n",
                .after = {{0x20, 0x41}}},
        SetCase{.what = "MaskAsksAgainWithTheValue",
                .args = {"-m", "0x0f", "0x43", "0x20", "0xff"},
                .input = "\n\n",
                .status = 0,
                .out = "",
                .err = "",
                .after = {{0x20, 0x4f}}},
        SetCase{.what = "MaskRefusedAtTheSecondQuestion",
                .args = {"-m", "0x0f", "0x43", "0x20", "0xff"},
                .input = "\nn\n",
                .status = 1,
                .out = "",
                .err = "Aborting on user request.\n",
                .after = {{0x20, 0x41}}},
        SetCase{.what = "ReadBackMatches",
                .args = {"-y", "-r", "0x43", "0x20", "0x5a"},
                .input = "",
                .status = 0,
                .out = "Value 0x5a written, readback matched\n",
                .err = "",
                .after = {{0x20, 0x5a}}},
        SetCase{.what = "ReadBackOfAWord",
                .args = {"-y", "-r", "0x43", "0x20", "0x1234", "w"},
                .input = "",
                .status = 0,
                .out = "Value 0x1234 written, readback matched\n",
                .err = "",
                .after = {{0x20, 0x34}, {0x21, 0x12}}},
        SetCase{.what = "ReadBackOfAReadOnlyRegister",
                .args = {"-y", "-r", "0x43", "0x01", "0x00"},
                .input = "",
                .status = 1,
                .out = "",
                .err = "museload-cli i2c set: data mismatch: wrote 0x00, read back 0xac\n",
                .after = {{0x01, 0xac}}},
        SetCase{.what = "ReadBackWithABlock",
                .args = {"-y", "-r", "0x43", "0x20", "1", "2", "i"},
                .input = "",
                .status = 2,
                .out = "",
                .err = "museload-cli i2c set: -r goes with modes b and w only; see "
                       "'museload-cli i2c set --help'\n",
                .after = {{0x20, 0x41}}},
        SetCase{.what = "ModeCWithAValue",
                .args = {"-y", "0x43", "0x20", "5", "c"},
                .input = "",
                .status = 2,
                .out = "",
                .err = "museload-cli i2c set: mode c writes no value; see 'museload-cli i2c set "
                       "--help'\n",
                .after = {{0x20, 0x41}}}),
    [](const auto& info) { return std::string(info.param.what); });

// Mode c, the mode of no value, writes the register's index alone, as a command.
TEST_F(I2c, SetWithoutAValueWritesTheRegisterAlone) {
  // Leaving the mode out and naming c must come to the same. The first entry spells out its type
  // so that the second can be a bare list.
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"c"}}) {
    std::vector<std::string> args{"i2c", "set", "--port", "1", "0x43", "0x20"};
    args.insert(args.end(), mode.begin(), mode.end());
    pcport::sim::trace_begin();
    // There is no -y here, so that the question can be checked; the newline is the Enter that
    // accepts it.
    const Outcome r = run_cli(args, "\n");
    const auto transactions = bus_transactions(pcport::sim::trace_take());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("I will write to LPT1 at 0x378, chip address 0x43, data address\n0x20, "
                         "no data.\nContinue? [Y/n] "),
              std::string::npos)
        << r.err;
    // Both rounds run on the same board, and the address probe is expected each time. The ASSERT
    // guards the index on the next line.
    ASSERT_EQ(transactions.size(), 2u);
    EXPECT_EQ(transactions[1].bytes, (std::vector<uint8_t>{0x86, 0x20}));
  }
}

// The option works at each level: the program, a group of commands and a single command. It also
// comes before the check for required arguments, as i2c get succeeds here with neither address nor
// register.
TEST_F(I2c, VersionIsPrinted) {
  const std::vector<std::vector<std::string>> cases = {{"-V"},
                                                       {"--version"},
                                                       {"i2c", "-V"},
                                                       {"i2c", "get", "-V"},
                                                       {"i2c", "set", "--version"},
                                                       {"send", "-V"},
                                                       {"port", "--version"}};
  for (const std::vector<std::string>& args : cases) {
    const Outcome r = run_cli(args);
    // Prints the spelling that failed, -V or --version, since all the cases share one test.
    EXPECT_EQ(r.status, 0) << args.back();
    EXPECT_EQ(r.out, "museload-cli 1.0.0\n");
  }
}

// A command that must fail, with its status and its whole error text.
struct FailCase {
  const char* what;
  std::vector<std::string> args;
  // 1 when the bus gave no answer, 2 when the command line itself is wrong.
  int status;
  const char* error;
};

void PrintTo(const FailCase& c, std::ostream* os) {
  *os << c.what;
}

class I2cFails : public I2c, public ::testing::WithParamInterface<FailCase> {};

TEST_P(I2cFails, WithOneLineAndTheStatus) {
  const FailCase& c = GetParam();
  std::vector<std::string> args{"i2c"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome r = run_cli(args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  // An exact match, so neither a question nor a second line may slip in beside the error.
  EXPECT_EQ(r.err, c.error);
}

// Errors repeat a wrong number as it was typed, such as 0x1g, -1 or 40, so the user finds it
// again. -1 is taken as a value and not as an option, and so is -5 after the double dash. A
// leading 1 or 0 before the chip address, the habit from i2c-tools, gets a hint about the bus
// number instead of a plain range error.
INSTANTIATE_TEST_SUITE_P(
    Cases, I2cFails,
    ::testing::Values(
        FailCase{"GetNoAnswer",
                 {"get", "--port", "1", "-y", "0x44", "0"},
                 1,
                 "museload-cli i2c get: read failed: no acknowledge from 0x44 on LPT1 at "
                 "0x378\n"},
        FailCase{"SetNoAnswer",
                 {"set", "--port", "1", "-y", "0x44", "0", "1"},
                 1,
                 "museload-cli i2c set: write failed: no acknowledge from 0x44 on LPT1 at "
                 "0x378\n"},
        FailCase{"AddressOutOfRange",
                 {"get", "--port", "1", "-y", "0x78", "0"},
                 2,
                 "museload-cli i2c get: chip address 0x78 is out of range 0x08-0x77 (-a allows "
                 "0x00-0x7f); see 'museload-cli i2c get --help'\n"},
        FailCase{"AddressOutOfRangeWithAll",
                 {"get", "--port", "1", "-y", "-a", "0x80", "0"},
                 2,
                 "museload-cli i2c get: chip address 0x80 is out of range 0x00-0x7f; see "
                 "'museload-cli i2c get --help'\n"},
        FailCase{"RegisterTooLarge",
                 {"get", "--port", "1", "-y", "0x43", "0x100"},
                 2,
                 "museload-cli i2c get: register 0x100 is out of range 0x00-0xff; see "
                 "'museload-cli i2c get --help'\n"},
        FailCase{"NotANumber",
                 {"get", "--port", "1", "-y", "0x1g", "0"},
                 2,
                 "museload-cli i2c get: chip address 0x1g is not a number; see 'museload-cli "
                 "i2c get --help'\n"},
        FailCase{"NegativeValueAsTyped",
                 {"set", "--port", "1", "-y", "0x43", "0x10", "-1"},
                 2,
                 "museload-cli i2c set: value -1 is out of range 0x00-0xff; see 'museload-cli "
                 "i2c set --help'\n"},
        FailCase{"UnknownMode",
                 {"get", "--port", "1", "-y", "0x43", "0x10", "q"},
                 2,
                 "museload-cli i2c get: mode q is not b (byte), w (word), c (write byte/read "
                 "byte) or i (I2C block); see 'museload-cli i2c get --help'\n"},
        FailCase{"UnknownCommand",
                 {"bogus"},
                 2,
                 "museload-cli i2c: \"bogus\" is not a command; see 'museload-cli i2c --help'\n"},
        FailCase{"OptionsEndAtDoubleDash",
                 {"get", "--port", "1", "-y", "--", "0x43", "-5"},
                 2,
                 "museload-cli i2c get: register -5 is out of range 0x00-0xff; see "
                 "'museload-cli i2c get --help'\n"},
        FailCase{"BusNumberFirst",
                 {"get", "--port", "1", "-y", "1", "0x43", "1"},
                 2,
                 "museload-cli i2c get: takes no bus number (the bus is the port's, chosen with "
                 "--port): give the chip address first, as in 'museload-cli i2c get 0x43 ...'; "
                 "see 'museload-cli i2c get --help'\n"},
        FailCase{"BusNumberFirstInDump",
                 {"dump", "--port", "1", "-y", "0", "0x43"},
                 2,
                 "museload-cli i2c dump: takes no bus number (the bus is the port's, chosen with "
                 "--port): give the chip address first, as in 'museload-cli i2c dump 0x43 ...'; "
                 "see 'museload-cli i2c dump --help'\n"},
        FailCase{"BusNumberInDetect",
                 {"detect", "--port", "1", "-y", "1"},
                 2,
                 "museload-cli i2c detect: takes no bus number (the bus is the port's, chosen "
                 "with --port): give both FIRST and LAST, or neither; see 'museload-cli i2c "
                 "detect --help'\n"},
        FailCase{"EmptyValueNamed",
                 {"get", "--port", "1", "-y", "0x43", ""},
                 2,
                 "museload-cli i2c get: register is empty: give a number; see 'museload-cli i2c "
                 "get --help'\n"},
        FailCase{"LengthInDecimal",
                 {"get", "--port", "1", "-y", "0x43", "0", "i", "40"},
                 2,
                 "museload-cli i2c get: length 40 is out of range 1-32; see 'museload-cli i2c "
                 "get --help'\n"},
        FailCase{"PortBeforeTheCommand",
                 {"--port", "1", "get", "0x43", "1"},
                 2,
                 "museload-cli i2c: --port goes after the command's name, as in 'museload-cli "
                 "i2c get --port 1 ADDR REG'; see 'museload-cli i2c --help'\n"},
        FailCase{"NoSubcommand",
                 {},
                 2,
                 "museload-cli i2c: A subcommand is required; see 'museload-cli i2c --help'\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// One reply to the question and whether the command then goes on.
struct Answer {
  const char* what;
  const char* input;
  bool goes_on;
};

void PrintTo(const Answer& c, std::ostream* os) {
  *os << c.what;
}

class I2cQuestion : public I2c, public ::testing::WithParamInterface<Answer> {};

// i2c-tools' question on stderr; Enter or y goes on, n or the end of input stop with 1.
TEST_P(I2cQuestion, IsAskedBeforeTheBus) {
  const Answer& c = GetParam();
  // The trace starts before the command, so that even a probe sent ahead of the question would be
  // seen.
  pcport::sim::trace_begin();
  const Outcome r = run_cli({"i2c", "set", "--port", "1", "0x43", "0x10", "0x01"}, c.input);
  const bool touched = !bus_transactions(pcport::sim::trace_take()).empty();
  const std::string question =
      "WARNING! This program can confuse your I2C bus, cause data loss and worse!\n"
      "I will write to LPT1 at 0x378, chip address 0x43, data address\n"
      "0x10, data 0x01, mode byte.\n"
      "Continue? [Y/n] ";
  // Only the beginning is compared, because what follows depends on the answer.
  EXPECT_EQ(r.err.substr(0, question.size()), question);
  // After a refusal there must be no transaction at all, the address probe included.
  EXPECT_EQ(touched, c.goes_on);
  EXPECT_EQ(r.status, c.goes_on ? 0 : 1);
  if (!c.goes_on) {
    // Searched for and not compared in place, since at the end of input a newline comes before
    // this text and after a typed answer it does not.
    EXPECT_NE(r.err.find("Aborting on user request.\n"), std::string::npos);
  }
}

// An empty line and an empty input differ: the first is Enter and takes the default, yes, while
// the second is the end of input and stops. A word counts too, with or without a capital, and a
// key that is neither y nor n stops the command, although yes is the default.
INSTANTIATE_TEST_SUITE_P(Answers, I2cQuestion,
                         ::testing::Values(Answer{"Enter", "\n", true}, Answer{"Yes", "y\n", true},
                                           Answer{"YesWord", "Yes please\n", true},
                                           Answer{"No", "n\n", false},
                                           Answer{"AnyOtherKey", "x\n", false},
                                           Answer{"NoCapital", "No\n", false},
                                           Answer{"EndOfInput", "", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// The commands share the warning and the final question, but the lines between tell what each is
// about to do. Numbers typed as 1 and 2 come back as 0x01 and 0x02, so the user sees how they were
// read.
TEST_F(I2c, EachCommandAsksWithItsOwnPlan) {
  struct Case {
    std::vector<std::string> args;
    const char* plan;
  };
  const Case cases[] = {
      {{"detect", "--port", "1"},
       "I will probe LPT1 at 0x378.\nI will probe address range 0x08-0x77.\n"},
      {{"get", "--port", "1", "0x43", "1"},
       "I will read from LPT1 at 0x378, chip address 0x43, data address\n0x01, using read byte "
       "data.\n"},
      {{"set", "--port", "1", "0x43", "0x20", "1", "2", "i"},
       "I will write to LPT1 at 0x378, chip address 0x43, data address\n0x20, data 0x01 0x02, "
       "mode i2c block data.\n"},
      {{"dump", "--port", "1", "0x43"}, "I will probe LPT1 at 0x378, address 0x43, mode byte\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"i2c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The input ends at once, so each command prints its question and stops there with status 1,
    // and one board serves all four.
    const Outcome r = run_cli(args, "");
    EXPECT_EQ(r.status, 1) << c.args[0];
    // The newline after the question is printed by the command: at the end of input no typed Enter
    // has ended that line, and the message would otherwise run on behind the question.
    EXPECT_EQ(r.err,
              std::string("WARNING! This program can confuse your I2C bus, cause data loss and "
                          "worse!\n") +
                  c.plan + "Continue? [Y/n] \nAborting on user request.\n");
    // Questions and refusals go to stderr, so output sent to a file stays free of them.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace museload::cli::testing
