// lines, status and detect on the simulated board and its faults.
#include "cli_test.h"
#include "lines.h"

namespace museload::cli::testing {
namespace {

// The levels `lines` writes, clock in bit 0 and data in bit 1, on a plain cable.
const std::vector<std::string> kPlainLevels = {"FF", "FD", "FC", "FE", "FF", "FD", "FF"};

// One run of "lines" on a simulated board. The board member changes the settings before the board
// starts, port is the code given to --port, and status also decides the stream searched for the
// verdict: stdout for 0, stderr otherwise. The last two members have defaults, so a case on a
// plain cable can stop at the verdict, while one that sets inverted_flag has to list its own
// levels as well.
struct LinesCase {
  const char* what;
  std::function<void(pcport::Settings&)> board;
  std::string port;
  int status;
  const char* verdict;         // the last line, on stdout or stderr
  bool inverted_flag = false;  // run with --inverted
  std::vector<std::string> written = kPlainLevels;
};

// googletest finds this function by argument-dependent lookup when it prints a parameter, so a
// failure shows the case's short name. Without it the struct would be dumped as raw bytes.
void PrintTo(const LinesCase& c, std::ostream* os) {
  *os << c.what;
}

class Lines : public CliTest, public ::testing::WithParamInterface<LinesCase> {};

// Runs the command once and checks it from two sides: the verdict it prints and the port accesses
// it makes. The trace begins after start_board and directly before run_cli, because the loop below
// takes the first entry as the command's own first write.
TEST_P(Lines, TellWhatTheReadingsPointTo) {
  const LinesCase& c = GetParam();
  c.board(settings);
  start_board();
  pcport::sim::trace_begin();
  std::vector<std::string> args = {"lines", "--port", c.port};
  if (c.inverted_flag) args.push_back("--inverted");
  const Outcome r = run_cli(args);
  const pcport::TraceLines trace = pcport::sim::trace_take();
  EXPECT_EQ(r.status, c.status);
  // The verdict is matched as a part of the output, since the readings are printed too and some
  // expected texts are only the beginning of a sentence. Both streams are shown on failure, so a
  // verdict sent to the wrong one can be seen.
  EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.verdict), std::string::npos) << r.out << r.err;
  // Each level is written once and the data line read back after it; the chip is addressed
  // after them.
  const uint16_t base = c.port == "2" ? 0x278 : 0x378;
  // Collects just the level of each write, so that the whole sequence can be compared at once
  // after the loop.
  std::vector<std::string> written;
  // A shorter trace has to end the test here, as the loop indexes two entries for each step. More
  // entries are fine: they come from addressing the chip.
  ASSERT_GE(trace.size(), 2 * kLineSteps);
  for (size_t i = 0; i < 2 * kLineSteps; ++i) {
    // Both prefixes are seven characters long, which is where the 7 in the substr calls comes
    // from. For base 0x378 a write starts with "W 0378 " and a read with "R 0379 ", the status
    // register being one above the data register. An entry "W 0378 FD" passes the prefix check and
    // adds "FD" to the list.
    char write[16], read[8];
    std::snprintf(write, sizeof write, "W %04X ", base);
    std::snprintf(read, sizeof read, "R %04X ", base + 1);
    // Even entries must be writes and odd ones reads, so a second write before the read-back, or a
    // missing read, fails at its index.
    if (i % 2 == 0) {
      EXPECT_EQ(trace[i].substr(0, 7), write) << i;
      written.push_back(trace[i].substr(7));
    } else {
      EXPECT_EQ(trace[i].substr(0, 7), read) << i;
    }
  }
  // This covers count and order as well as values, so kLineSteps and the lists of levels have to
  // change together.
  EXPECT_EQ(written, c.written);
}

// The inverted lists are the plain ones with bits 0 and 1 flipped: FF becomes FC, FD becomes FE,
// FC becomes FF and FE becomes FD. They follow --inverted alone, not the board: the third case has
// an inverting interface but keeps the plain levels, the fifth a straight board with the inverted
// ones. A chip that never answers still gives status 0, because the data line itself follows. The
// lambda at the end makes the test's name, so each name has to be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    ::testing::Values(
        LinesCase{"Board", [](pcport::Settings&) {}, "1", 0,
                  "Test OK: the data line follows what is driven and is read back\n"},
        LinesCase{"BoardSaysItsPolarity", [](pcport::Settings&) {}, "1", 0,
                  "Test OK: the data line follows what is driven and is read back\n"
                  "The decoder chip answers on LPT1 at 0x378 at address 0x43 with straight "
                  "lines\n"},
        LinesCase{"BoardBehindInvertingInterface",
                  [](pcport::Settings& s) { s.sim.inverted = true; }, "1", 1,
                  "museload-cli lines: the data line follows what is driven, but the decoder "
                  "chip answers behind an inverting interface: give --inverted\n"},
        LinesCase{"BoardBehindInvertingInterfaceSaidSo",
                  [](pcport::Settings& s) { s.sim.inverted = true; },
                  "1",
                  0,
                  "Test OK: the data line follows what is driven and is read back\n"
                  "The decoder chip answers on LPT1 at 0x378 at address 0x43 behind an "
                  "inverting interface\n",
                  true,
                  {"FC", "FE", "FF", "FD", "FC", "FE", "FC"}},
        LinesCase{"StraightBoardSaidToBeInverted",
                  [](pcport::Settings&) {},
                  "1",
                  1,
                  "museload-cli lines: the data line follows what is driven, but the decoder "
                  "chip answers with straight lines: leave out --inverted\n",
                  true,
                  {"FC", "FE", "FF", "FD", "FC", "FE", "FC"}},
        LinesCase{"ChipThatNeverAnswers",
                  [](pcport::Settings& s) { s.sim.bus_fault = pcport::BusFault::never_ack; }, "1",
                  0,
                  "Test OK: the data line follows what is driven and is read back\n"
                  "The decoder chip does not answer on LPT1 at 0x378 at address 0x43 in either "
                  "polarity: is the board powered?\n"},
        LinesCase{"DataHeldLow",
                  [](pcport::Settings& s) { s.sim.bus_fault = pcport::BusFault::hold_data_low; },
                  "1", 1,
                  "museload-cli lines: data line stuck low: something holds it down. Power the "
                  "board off and on"},
        LinesCase{"NoBoard", [](pcport::Settings& s) { s.sim.board_port = 0; }, "1", 1,
                  "museload-cli lines: data line stuck high: nothing pulls it low. Check that "
                  "the cable is plugged in and the board powered"},
        LinesCase{"BoardOnAnotherPort", [](pcport::Settings&) {}, "2", 1,
                  "museload-cli lines: data line stuck high"}),
    [](const auto& info) { return std::string(info.param.what); });

// Each verdict for its readings, in the order of the steps: idle, a start, clock low, data
// high with the clock low, clock high, a repeated start, a stop.
TEST(LinesDiagnosis, NamesWhatTheReadingsPointTo) {
  struct Case {
    const char* what;
    LineReadings read;
    const char* diagnosis;  // its start; null when the line is right
  };
  // The readings follow from kPlainLevels. Its bit 1, the data line, runs 1 0 0 1 1 0 1, which is
  // the right answer; its bit 0, the clock, runs 1 1 0 0 1 1 1, which is what swapped wires give
  // back; the complement of the data line is the inverted case. The last two rows differ from the
  // right one in a single step, the seventh and the third, so one wrong reading has to be enough
  // for a diagnosis.
  const Case cases[] = {
      {"Right", {1, 0, 0, 1, 1, 0, 1}, nullptr},
      {"StuckHigh", {1, 1, 1, 1, 1, 1, 1}, "data line stuck high: nothing pulls it low."},
      {"StuckLow", {0, 0, 0, 0, 0, 0, 0}, "data line stuck low: something holds it down."},
      {"ReadsTheClock",
       {1, 1, 0, 0, 1, 1, 1},
       "the data line reads back the clock: the clock (pin 2, data bit 0) and data (pin 3, data "
       "bit 1) wires are swapped"},
      {"ReadBackInverted",
       {0, 1, 1, 0, 0, 1, 0},
       "the data line reads back the opposite of what is driven: something inverts the "
       "read-back (pin 15) but not the lines, or the other way round."},
      {"Unsteady",
       {1, 0, 0, 1, 1, 0, 0},
       "the data line follows neither line: look for a loose contact on pins 2, 3 and 15"},
      {"HighOnceTheClockFalls",
       {1, 0, 1, 1, 1, 0, 1},
       "the data line follows neither line: look for a loose contact on pins 2, 3 and 15"},
  };
  for (const Case& c : cases) {
    const char* diagnosis = lines_diagnosis(c.read);
    // A null diagnosis means the line behaves, so this case is told apart before a string is built
    // from the pointer.
    if (c.diagnosis == nullptr) {
      EXPECT_EQ(diagnosis, nullptr) << c.what << ": " << diagnosis;
    } else {
      // This has to be an ASSERT: building a std::string from a null pointer in the next statement
      // would be undefined behaviour.
      ASSERT_NE(diagnosis, nullptr) << c.what;
      // Only as many characters as the case gives are compared, so a case may stop after the first
      // sentence and leave out the advice that follows it.
      EXPECT_EQ(std::string(diagnosis).substr(0, std::string(c.diagnosis).size()), c.diagnosis)
          << c.what << ": " << diagnosis;
    }
  }
}

// With the data line held low each reading is low, so the mark appears exactly where high was
// driven: steps one, four, five and seven. The whole of stdout is compared, which fixes the column
// layout and also shows that the verdict of a failed test is not printed there.
TEST_F(CliTest, LinesShowEachReading) {
  settings.sim.bus_fault = pcport::BusFault::hold_data_low;
  start_board();
  const Outcome r = run_cli({"lines", "--port", "1"});
  EXPECT_EQ(r.out,
            "Testing the bus lines of LPT1 at 0x378:\n"
            "  idle, both high                data line reads low  <- unexpected\n"
            "  data low (a start)             data line reads low\n"
            "  clock low                      data line reads low\n"
            "  data high, clock low           data line reads low  <- unexpected\n"
            "  clock high                     data line reads low  <- unexpected\n"
            "  data low (a repeated start)    data line reads low\n"
            "  data high (a stop)             data line reads low  <- unexpected\n");
}

// One run of "status". The text in bits must appear in stdout as one unbroken piece whatever the
// exit status, while polarity is looked for in stdout when the status is 0 and in stderr
// otherwise. The defaults describe a straight board that answers, so a case gives the later
// members only where it departs from that.
struct StatusCase {
  const char* what;
  std::function<void(pcport::Settings&)> board;
  const char* bits;  // lines for bits 4 and 3
  std::vector<std::string> flags = {};
  int status = 0;
  const char* polarity =
      "The decoder chip answers on LPT1 at 0x378 at address 0x43 with straight lines\n";
};

// Keeps failure messages to the case's name, as for LinesCase.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.what;
}

class Status : public CliTest, public ::testing::WithParamInterface<StatusCase> {};

// The register bits and the chip's answer are checked as two separate texts, as they can go to
// different streams: a board that does not answer still has its bits shown on stdout, while the
// complaint goes to stderr.
TEST_P(Status, NamesEachBit) {
  const StatusCase& c = GetParam();
  c.board(settings);
  start_board();
  std::vector<std::string> args{"status", "--port", "1"};
  args.insert(args.end(), c.flags.begin(), c.flags.end());
  const Outcome r = run_cli(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.out.find(c.bits), std::string::npos) << r.out;
  EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.polarity), std::string::npos) << r.out << r.err;
}

// The digit in each line is the raw bit and the words after it are its meaning, which --inverted
// turns round: the same 1 for bit 3 reads as high without the flag and as low with it, even on a
// straight board. Where the chip does not answer, the expected lines end at the digit, with no
// meaning given. A wrong or missing --inverted is only a hint here, with status 0, whereas "lines"
// fails with 1 on it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Status,
    ::testing::Values(
        StatusCase{"Wanting", [](pcport::Settings&) {},
                   "  bit 4 Select: data request         1  the board asks for data\n"
                   "  bit 3 Error: data line read back   1  the data line is high\n"},
        StatusCase{"RequestLow",
                   [](pcport::Settings& s) { s.sim.request = pcport::RequestMode::held_low; },
                   "  bit 4 Select: data request         0  the board asks for no data\n"
                   "  bit 3 Error: data line read back   1  the data line is high\n"},
        StatusCase{"DataHeldLow",
                   [](pcport::Settings& s) { s.sim.bus_fault = pcport::BusFault::hold_data_low; },
                   "  bit 4 Select: data request         1\n"
                   "  bit 3 Error: data line read back   0\n",
                   {},
                   1,
                   "museload-cli status: The decoder chip does not answer on LPT1 at 0x378 at "
                   "address 0x43 in either polarity, so the bits above may be the port's own "
                   "rather than a board's: 'museload-cli lines' tests the lines, 'museload-cli "
                   "detect' looks for the board\n"},
        StatusCase{"NoBoard",
                   [](pcport::Settings& s) { s.sim.board_port = 0; },
                   "  bit 4 Select: data request         1\n"
                   "  bit 3 Error: data line read back   1\n",
                   {},
                   1,
                   "museload-cli status: The decoder chip does not answer on LPT1 at 0x378 at "
                   "address 0x43 in either polarity, so the bits above may be the port's own "
                   "rather than a board's: 'museload-cli lines' tests the lines, 'museload-cli "
                   "detect' looks for the board\n"},
        StatusCase{"InvertingInterfaceNotSaid",
                   [](pcport::Settings& s) { s.sim.inverted = true; },
                   "  bit 4 Select: data request         1  the board asks for data\n",
                   {},
                   0,
                   "The decoder chip answers on LPT1 at 0x378 at address 0x43 behind an "
                   "inverting interface: give --inverted\n"},
        StatusCase{"InvertingInterfaceSaid",
                   [](pcport::Settings& s) { s.sim.inverted = true; },
                   "  bit 4 Select: data request         1  the board asks for data\n"
                   "  bit 3 Error: data line read back   1  the data line is low (read "
                   "inverted)\n",
                   {"--inverted"},
                   0,
                   "The decoder chip answers on LPT1 at 0x378 at address 0x43 behind an "
                   "inverting interface\n"},
        StatusCase{"StraightBoardSaidToBeInverted",
                   [](pcport::Settings&) {},
                   "  bit 3 Error: data line read back   1  the data line is low (read "
                   "inverted)\n",
                   {"--inverted"},
                   0,
                   "The decoder chip answers on LPT1 at 0x378 at address 0x43 with straight "
                   "lines: leave out --inverted\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// No setting is changed, so the board is used as the fixture provides it. The value 0xdf is 1101
// 1111 in binary, which gives the rows from bit 7 down to bit 0: only bit 5 is 0. Bit 7 is shown
// as it is read, with the port's inversion mentioned but not undone.
TEST_F(CliTest, StatusShowsTheWholeRegister) {
  const Outcome r = run_cli({"status", "--port", "1"});
  EXPECT_EQ(r.out,
            "Status register of LPT1 at 0x378, read at 0x379: 0xdf\n"
            "  bit 7 Busy (the port inverts it)   1\n"
            "  bit 6 Ack                          1\n"
            "  bit 5 Paper end                    0\n"
            "  bit 4 Select: data request         1  the board asks for data\n"
            "  bit 3 Error: data line read back   1  the data line is high\n"
            "  bit 2 (unused)                     1\n"
            "  bit 1 (unused)                     1\n"
            "  bit 0 (unused)                     1\n"
            "The decoder chip answers on LPT1 at 0x378 at address 0x43 with straight lines\n");
}

// One run of "detect". The board member is the base address the simulated board hangs on, 0 for
// none, and out is the whole of stdout, not a part of it. The inverting_interface member describes
// the hardware, whereas --inverted among the args is what the user claims, so the two can
// disagree.
struct DetectCase {
  const char* what;
  uint16_t board;
  std::vector<std::string> args;
  int status;
  const char* out;
  bool inverting_interface = false;
  // The writes of the searches before the chip is addressed: PINWEAVE's loop-back test leaves
  // the port at 0xFF after a normal search and at 0x00 (both lines high through an inverting
  // interface) after an inverted one; BUSTAP's leaves 0xFF.
  std::vector<std::string> searched = {"FF", "00", "FF", "FF", "00", "FF"};
};

void PrintTo(const DetectCase& c, std::ostream* os) {
  *os << c.what;
}

class Detect : public CliTest, public ::testing::WithParamInterface<DetectCase> {};

// Checks in one run the two loop-back searches, the chip's answer and the exit status. The board's
// address and polarity are set before start_board and the trace begins after it, so the writes
// gathered below start with the first search.
TEST_P(Detect, NamesThePortFoundByBothSearches) {
  const DetectCase& c = GetParam();
  settings.sim.board_port = c.board;
  settings.sim.inverted = c.inverting_interface;
  start_board();
  std::vector<std::string> args{"detect"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  pcport::sim::trace_begin();
  const Outcome r = run_cli(args);
  // Keeps the first levels written, as many as the case lists, and drops reads, addresses and
  // later writes, which include those that address the chip. A search that writes too little still
  // fails, as the list stays short. An empty expectation, as for the board at 0x3BC, compares
  // nothing.
  std::vector<std::string> written;
  for (const std::string& line : pcport::sim::trace_take())
    if (line[0] == 'W' && written.size() < c.searched.size()) written.push_back(line.substr(7));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  // A failed detect is not held to a list of writes, so the case without a board can leave that
  // member at its default.
  if (c.status == 0) {
    EXPECT_EQ(written, c.searched);
  }
  // One fixed text is enough, as the only case with a status other than 0 has no board on any
  // port.
  if (c.status != 0) {
    // The simulated BIOS table lists 0x378 and 0x278 only.
    EXPECT_EQ(r.err,
              "museload-cli detect: no board answered the loop-back test on LPT1 at 0x378, LPT2 "
              "at 0x278 (not in the BIOS table, not tested: LPT1 at 0x3BC, LPT3 at 0x3BC), and "
              "no decoder chip answered on any port: check the cable and the board's power, then "
              "run 'museload-cli lines --port CODE' on the port it hangs on\n");
  }
}

// The loop-back searches try the ports the BIOS table lists, while the chip is looked for beyond
// them: the board at 0x3BC is missed by both searches, found by its chip, and still gives status 0
// with the port code to use. An inverted run lists five writes instead of six. Both searches find
// a board of the other polarity too, so it is the chip's answer that tells whether --inverted is
// right.
INSTANTIATE_TEST_SUITE_P(
    Cases, Detect,
    ::testing::Values(
        DetectCase{.what = "Lpt1",
                   .board = 0x378,
                   .args = {},
                   .status = 0,
                   .out = "PINWEAVE: the board answers on LPT1 at 0x378 (port code 1)\n"
                          "BUSTAP: the board answers on LPT1 at 0x378 (port code 1)\n"
                          "The decoder chip answers on LPT1 at 0x378 at address 0x43 with "
                          "straight lines\n"},
        DetectCase{
            .what = "Lpt2StraightSearchedInverted",
            .board = 0x278,
            .args = {"--inverted"},
            .status = 0,
            .out = "PINWEAVE (inverted lines): the board answers on LPT2 at 0x278 (port code 2)\n"
                   "BUSTAP: the board answers on LPT2 at 0x278 (port code 2)\n"
                   "The decoder chip answers on LPT2 at 0x278 at address 0x43 with straight "
                   "lines: leave out --inverted\n",
            .searched = {"FF", "00", "FF", "00", "FF"}},
        DetectCase{
            .what = "BehindAnInvertingInterface",
            .board = 0x378,
            .args = {"--inverted"},
            .status = 0,
            .out = "PINWEAVE (inverted lines): the board answers on LPT1 at 0x378 (port code 1)\n"
                   "BUSTAP: the board answers on LPT1 at 0x378 (port code 1)\n"
                   "The decoder chip answers on LPT1 at 0x378 at address 0x43 behind an "
                   "inverting interface\n",
            .inverting_interface = true,
            .searched = {"FF", "00", "FF", "00", "FF"}},
        DetectCase{.what = "BehindAnInvertingInterfaceSearchedStraight",
                   .board = 0x378,
                   .args = {},
                   .status = 0,
                   .out = "PINWEAVE: the board answers on LPT1 at 0x378 (port code 1)\n"
                          "BUSTAP: the board answers on LPT1 at 0x378 (port code 1)\n"
                          "The decoder chip answers on LPT1 at 0x378 at address 0x43 behind an "
                          "inverting interface: give --inverted\n",
                   .inverting_interface = true},
        DetectCase{.what = "Lpt1At3BCThatTheBiosTableDoesNotList",
                   .board = 0x3BC,
                   .args = {},
                   .status = 0,
                   .out = "PINWEAVE: no board answered\nBUSTAP: no board answered\n"
                          "The decoder chip answers on LPT1 at 0x3BC at address 0x43 with "
                          "straight lines, where the searches did not find it: give --port 17\n",
                   .searched = {}},
        DetectCase{.what = "None",
                   .board = 0,
                   .args = {},
                   .status = 1,
                   .out = "PINWEAVE: no board answered\nBUSTAP: no board answered\n"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace museload::cli::testing

namespace museload::cli::testing {
namespace {

// The machines the help names are the platform's, each with what it is.
TEST_F(CliTest, HelpNamesEveryMachine) {
  // The expected text runs without a gap from the list's heading to "Exit status", so a machine
  // added, removed or reordered in the help fails here.
  const Outcome help = run_cli({"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("programs, as for MUSELOAD; PCPORT_MACHINE is one of:\n"
                          "  sim   a simulated PC with a simulated board on LPT1 (the default)\n"
                          "  hw    the real ports\n"
                          "  ftdi  a board on a USB adapter\n"
                          "\n"
                          "Exit status"),
            std::string::npos)
      << help.out;
  const Outcome ports = run_cli({"ports", "--help"});
  EXPECT_EQ(ports.status, 0) << ports.err;
  EXPECT_NE(ports.out.find("The BIOS table of printer ports the machine reports. With\n"
                           "PCPORT_MACHINE=hw or ftdi, also what pcport_ports shows:"),
            std::string::npos)
      << ports.out;
}

TEST_F(CliTest, PortsShowTheSimulatedBiosTable) {
  // A 0 means that the slot has no port. The slot gives the LPT number, not the address, so 0x3BC
  // in the first one is LPT1, and the third stays LPT3 although the second is empty. The first
  // line of the output lists the simulated ports themselves, 0x378 included, which this table
  // leaves out.
  settings.bios = {0x3BC, 0, 0x278};
  start_board();
  const Outcome r = run_cli({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Simulated PC: parallel ports at 0x378, 0x278 and 0x3BC (PCPORT_MACHINE=hw or ftdi "
            "lists this computer's)\n"
            "BIOS table: LPT1 0x3BC, LPT2 none, LPT3 0x278\n");
}

}  // namespace
}  // namespace museload::cli::testing

namespace museload::cli::testing {
namespace {

// The port kept in MUSELOAD.INI, shown and set from the terminal, in MUSELOAD's own bytes.
TEST_F(CliTest, PortShowsAndKeepsThePortOfTheSettingsFile) {
  // Each code below is kept by one run of the command, compared byte for byte in the file, and
  // then shown by a second run.
  const std::string file = home.file("MUSELOAD.INI");
  // Nothing has been kept yet, which reads as None and not as an error.
  EXPECT_EQ(run_cli({"port"}).out, "None (no port), kept in " + file + "\n");
  struct Step {
    const char* code;
    const char* bytes;
    const char* shown;
  };
  // The file holds the code with a blank on each side and CR LF at the end. Code 1 has to stay
  // last: the status command after the loop runs without --port and expects LPT1.
  const Step steps[] = {{"2", " 2 \r\n", "LPT2 at 0x278 (port code 2)"},
                        {"17", " 17 \r\n", "LPT1 at 0x3BC (port code 17)"},
                        {"0", " 0 \r\n", "None (no port)"},
                        {"1", " 1 \r\n", "LPT1 at 0x378 (port code 1)"}};
  for (const Step& step : steps) {
    const Outcome set = run_cli({"port", step.code});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, std::string("Kept ") + step.shown + " in " + file + "\n");
    EXPECT_EQ(read_file(file), step.bytes);
    EXPECT_EQ(run_cli({"port"}).out, std::string(step.shown) + ", kept in " + file + "\n");
  }
  // Commands without --port take it from there.
  EXPECT_EQ(run_cli({"status"}).out.substr(0, 34), "Status register of LPT1 at 0x378, ");
  // The code goes into the file directly, not through the command. As 5 lies between 0 and 255 it
  // counts as a port code, unlike the garbage in the cases below, but it names no port, and the
  // command has to say so instead of showing None.
  write_file(file, " 5 \r\n");
  EXPECT_EQ(run_cli({"port"}).out, "port code 5, which names no port, kept in " + file + "\n");
}

// One command run against a settings file that the make function prepares, possibly by doing
// nothing. The expected stderr is compared in full, so a change of wording has to be made here
// too.
struct KeptCase {
  const char* what;
  std::function<void(const std::string& ini)> make;
  std::vector<std::string> args;
  int status;
  std::string err;  // with FILE for the settings file's name
};

void PrintTo(const KeptCase& c, std::ostream* os) {
  *os << c.what;
}

class KeptPort : public CliTest, public ::testing::WithParamInterface<KeptCase> {};

// A settings file that gives no port, or cannot take one, says why.
TEST_P(KeptPort, SaysWhyTheFileGivesOrTakesNoPort) {
  const KeptCase& c = GetParam();
  const std::string ini = home.file("MUSELOAD.INI");
  c.make(ini);
  const Outcome r = run_cli(c.args);
  EXPECT_EQ(r.status, c.status);
  std::string err = c.err;
  // The real path is known only at run time, so the first FILE in the expected text, four
  // characters long, gives way to it. The usage errors contain no FILE and stay as written.
  if (const size_t at = err.find("FILE"); at != std::string::npos) err.replace(at, 4, ini);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, "");
}

// The line holds a digit, but not at its start, so a reader that picked up the first number
// anywhere would wrongly find port 1.
const auto kGarbage = [](const std::string& ini) { write_file(ini, "port=1\r\n"); };

// Status 1 stands for a settings file that fails, 2 for a bad argument. A folder under the file's
// name makes the write fail even for root, which a permission bit would not. Read as octal, "021"
// would be 17, a code that does name a port, so taking it would keep LPT1 at 0x3BC without a word.
// Blanks round a code are refused in an argument although the file itself stores them.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptPort,
    ::testing::Values(
        KeptCase{"GarbageShown",
                 kGarbage,
                 {"port"},
                 1,
                 "museload-cli port: FILE holds no port code from 0 to 255 at the start of its "
                 "first line, so MUSELOAD starts with None (no port): keep a port with "
                 "'museload-cli port CODE'\n"},
        KeptCase{"FolderInItsPlace",
                 [](const std::string& ini) { std::filesystem::create_directory(ini); },
                 {"port", "1"},
                 1,
                 "museload-cli port: FILE could not be written (Is a directory): it still holds "
                 "no port code\n"},
        KeptCase{"GarbageThenStatus",
                 kGarbage,
                 {"status"},
                 1,
                 "museload-cli status: no port chosen: FILE holds no port code from 0 to 255 at "
                 "the start of its first line; give --port CODE, 1 (LPT1 at 0x378), 2 (LPT2), 3 "
                 "(LPT3) or 17 (LPT1 at 0x3BC), or choose the port in MUSELOAD's LPT Setup and "
                 "press OK\n"},
        KeptCase{"LeadingZeroIsNoOctal",
                 [](const std::string&) {},
                 {"port", "021"},
                 2,
                 "museload-cli port: CODE: \"021\" is not a port code: use 1 (LPT1 at 0x378), 2 "
                 "(LPT2), 3 (LPT3), 17 (LPT1 at 0x3BC) or 0 (None); see 'museload-cli port "
                 "--help'\n"},
        KeptCase{"LeadingBlank",
                 [](const std::string&) {},
                 {"port", " 1"},
                 2,
                 "museload-cli port: CODE: \" 1\" is not a port code: use 1 (LPT1 at 0x378), 2 "
                 "(LPT2), 3 (LPT3), 17 (LPT1 at 0x3BC) or 0 (None); see 'museload-cli port "
                 "--help'\n"},
        KeptCase{"TrailingBlank",
                 [](const std::string&) {},
                 {"port", "1 "},
                 2,
                 "museload-cli port: CODE: \"1 \" is not a port code: use 1 (LPT1 at 0x378), 2 "
                 "(LPT2), 3 (LPT3), 17 (LPT1 at 0x3BC) or 0 (None); see 'museload-cli port "
                 "--help'\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CliTest, PortRefusesACodeThatNamesNoPort) {
  // Three ways to be wrong: a number that names no port, a negative number and a word.
  for (const char* code : {"4", "-1", "one"}) {
    const Outcome r = run_cli({"port", code});
    EXPECT_EQ(r.status, 2) << code;
    EXPECT_EQ(r.err, std::string("museload-cli port: CODE: \"") + code +
                         "\" is not a port code: use 1 (LPT1 at 0x378), 2 (LPT2), 3 (LPT3), 17 "
                         "(LPT1 at 0x3BC) or 0 (None); see 'museload-cli port --help'\n");
    // The argument has to be checked before the file is touched: a refused code must not even
    // create it.
    EXPECT_FALSE(std::filesystem::exists(home.file("MUSELOAD.INI")));
  }
}

}  // namespace
}  // namespace museload::cli::testing
