/*
 * Runs the send command against a simulated board and compares what the board captured, the exit
 * status and the text written with what a user should get. The fixture gives the simulation a
 * capture file; put() writes a song and returns its bytes, the test runs the command, and
 * captured() reads back what arrived. Settings are read when a board starts, so a test that alters
 * settings.sim calls start_board() before it runs send. Parameterised suites cover silent boards,
 * absent boards and the choice of port. Two plain tests check, without a board, how names are
 * shortened to a width in columns.
 */
#include <sys/stat.h>

#include <regex>

#include "cli_test.h"
#include "download.h"
#include "progress.h"

namespace museload::cli::testing {
namespace {

using support::byte_difference;

// Makes n bytes that repeat exactly from one run to the next. The i * 131 term alone would repeat
// after 256 bytes; i / 251 shifts it, so a lost or doubled block of 256 shows up. With seed 1,
// byte 0 is 1, byte 1 is 132, byte 2 is 263 & 0xFF = 7, and byte 256 is 2 rather than 1. Different
// seeds keep the songs of one test apart, so a swapped order shows too.
std::string song(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
  return bytes;
}

class Send : public CliTest {
 public:
  // The capture path goes into settings before the base SetUp runs, so that it is already there
  // for whatever that sets up.
  void SetUp() override {
    settings.sim.capture = work.file("capture.bin");
    CliTest::SetUp();
  }
  // Returns the bytes it wrote, so that a test can join several calls into the stream it expects
  // while creating the files.
  std::string put(const std::string& name, const std::string& bytes) {
    write_file(work.file(name), bytes);
    return bytes;
  }
};

TEST_F(Send, ThreeFilesArriveWholeAndInOrder) {
  // The joined text follows the order of the + operands, which matches the order of the files on
  // the command line: 70,000 + 300 + 25,601 = 95,901 bytes with nothing between the songs.
  const std::string all =
      put("a.mp3", song(70'000, 1)) + put("b.mp3", song(300, 2)) + put("c.mp3", song(25'601, 3));
  const Outcome r =
      run_cli({"send", "--port", "1", work.file("a.mp3"), work.file("b.mp3"), work.file("c.mp3")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(byte_difference(captured(), all), "");
  // Equal bytes are not enough here: the simulation must also have counted no overrun.
  EXPECT_EQ(pcport::sim::summary().overruns, 0u);
}

// Two unplayable files stand between two good ones. The status is 1 although both good songs
// arrive, and the messages come in the order of the arguments.
TEST_F(Send, MissingFileIsNamedAndTheOthersStillPlay) {
  const std::string all = put("a.mp3", song(5000, 1)) + put("c.mp3", song(700, 3));
  // A directory exists and so cannot be reported as missing; it needs its own message even though
  // its name ends like a song's.
  std::filesystem::create_directory(work.file("dir.mp3"));
  const Outcome r = run_cli({"send", "--port", "1", work.file("a.mp3"), work.file("gone.mp3"),
                             work.file("dir.mp3"), work.file("c.mp3")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "museload-cli send: " + work.file("gone.mp3") +
                       ": No such file or directory\nmuseload-cli send: " + work.file("dir.mp3") +
                       ": is a directory\n");
  EXPECT_EQ(byte_difference(captured(), all), "");
}

// Puts a backslash before each character that is special in a regular expression, so that a path
// matches only itself: "a.mp3" becomes "a\.mp3". In the replacement, $& stands for the character
// matched and the backslash before it is literal.
std::string regex_quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Without a terminal: one line for each file, once it has been sent.
TEST_F(Send, PlainProgressLineOncePerFile) {
  put("a.mp3", song(2560, 1));
  put("b.mp3", song(700, 2));
  const Outcome r = run_cli({"send", "--port", "1", work.file("a.mp3"), work.file("b.mp3")});
  ASSERT_EQ(r.status, 0) << r.err;
  // regex_match must cover the whole output, so an extra line or an intermediate drawing fails the
  // test. Rate and time vary from run to run and are matched by shape only; the time must stay
  // under ten seconds.
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex(regex_quoted(work.file("a.mp3")) +
                                         R"(  2560/2560 bytes 100%  [0-9.]+ kB/s  in 0:0[0-9]\n)" +
                                         regex_quoted(work.file("b.mp3")) +
                                         R"(  700/700 bytes 100%  [0-9.]+ kB/s  in 0:0[0-9]\n)")))
      << r.out;
}

// On a terminal: one line drawn over itself, ended by a new line once the file is sent.
TEST_F(Send, TerminalProgressLineIsRedrawnInPlace) {
  put("a.mp3", song(3000, 1));
  const Outcome r = run_cli({"send", "--port", "1", work.file("a.mp3")}, "", true);
  ASSERT_EQ(r.status, 0) << r.err;
  // The first newline is also the last character, so no drawing before the end moved to a new
  // line.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  // What follows the last carriage return is the final drawing, the one left on the screen.
  const std::string last = r.out.substr(r.out.rfind('\r') + 1);
  EXPECT_TRUE(std::regex_match(last, std::regex(regex_quoted(work.file("a.mp3")) +
                                                R"(  3000/3000 bytes 100%  [0-9.]+ kB/s  in )"
                                                R"(0:0[0-9]\x1b\[K\n)")))
      << last;
}

// A terminal without the erase to the end of the line (TERM=dumb) gets none: a drawing
// shorter than the last one covers its rest with blanks.
TEST_F(Send, DumbTerminalGetsNoEscapes) {
  put("a.mp3", song(3000, 1));
  const char* term = std::getenv("TERM");
  // A copy is needed because setenv may change or release the text getenv pointed to. Afterwards
  // term serves only to tell whether the variable existed.
  const std::string saved = term ? term : "";
  setenv("TERM", "dumb", 1);
  const Outcome r = run_cli({"send", "--port", "1", work.file("a.mp3")}, "", true);
  // TERM is put back before the first ASSERT, which would leave the function on failure and let
  // "dumb" reach later tests. A variable that was unset is removed again, not set to an empty
  // text.
  if (term) {
    setenv("TERM", saved.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r" + work.file("a.mp3") + "  3000/3000 bytes 100%"), std::string::npos)
      << r.out;
}

// Every drawing fits the terminal, one column to spare, a long name cut in its middle.
TEST_F(Send, TerminalProgressLineFitsTheWidth) {
  // 46 + 150 + 12 = 208 characters: too long for 40 and 80 columns, short enough to be shown with
  // its folders in 300.
  const std::string name =
      "a-song-whose-name-is-longer-than-any-terminal-" + std::string(150, 'x') + "-is-wide.mp3";
  put(name, song(3000, 1));
  for (const int columns : {40, 80, 300}) {
    const Outcome r = run_cli({"send", "--port", "1", work.file(name)}, "", true, columns);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string drawn = r.out;
    std::vector<std::string> drawings;
    // Each drawing lies between a carriage return and the next erase sequence; with '\r' at 0 and
    // the erase at 39 it is the 38 characters from 1 on. The ++at steps past the '\r' just found,
    // without which find would return the same one forever.
    for (size_t at = 0; (at = drawn.find('\r', at)) != std::string::npos; ++at)
      drawings.push_back(drawn.substr(at + 1, drawn.find("\x1b[K", at) - at - 1));
    ASSERT_FALSE(drawings.empty());
    for (const std::string& d : drawings) {
      // size() counts bytes, which equal columns here as long as the path is ASCII, as this name
      // is. On 40 columns a drawing may take 39.
      EXPECT_LE(d.size(), static_cast<size_t>(columns - 1)) << d;
      EXPECT_EQ(d.find('\n'), std::string::npos) << d;
    }
    const std::string& last = drawings.back();
    EXPECT_NE(last.find("100%"), std::string::npos) << last;
    if (columns < 300) {
      // The name is longer than the line: its folders go, then its own middle.
      EXPECT_EQ(last.find(work.path()), std::string::npos) << last;
      EXPECT_EQ(last.substr(0, 5), name.substr(0, 5)) << last;
      EXPECT_NE(last.find("..."), std::string::npos) << last;
    } else {
      EXPECT_EQ(last.substr(0, work.file(name).size()), work.file(name)) << last;
    }
  }
}

// Text that fits comes back unchanged. Otherwise three columns go to the dots and the rest is
// shared between the start and the end, the start getting the odd one. Width 12 leaves 9: "a-lon",
// the dots, then ".mp3".
TEST(FitMiddle, CutsInTheMiddleByCharacters) {
  struct Case {
    std::string text;
    size_t width;
    std::string fitted;
  };
  // The last dot in "a-lo....mp3" belongs to the extension. At width 3 or less there is no room
  // for text beside dots, so the start alone is kept. A wide character that does not fit leaves
  // its column unused: the result for width 8 takes 2 + 3 + 2 = 7 columns, which is why the check
  // below is an upper bound.
  const Case cases[] = {
      {"short.mp3", 20, "short.mp3"},
      {"exactly-ten", 11, "exactly-ten"},
      {"a-long-song-name.mp3", 11, "a-lo....mp3"},
      {"a-long-song-name.mp3", 12, "a-lon....mp3"},
      {"\xC3\xA9t\xC3\xA9-\xC3\xA0-la-plage.mp3", 10, "\xC3\xA9t\xC3\xA9-...mp3"},
      {"abcdef", 3, "abc"},
      {"abcdef", 0, ""},
      // Wide characters take two columns and are never split.
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C.mp3", 12,
       "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C.mp3"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C.mp3", 11,
       "\xE6\x9D\xB1\xE4\xBA\xAC....mp3"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C.mp3", 8, "\xE6\x9D\xB1...p3"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 3, "\xE6\x9D\xB1"},
  };
  for (const Case& c : cases) {
    const std::string fitted = fit_middle(c.text, c.width);
    EXPECT_EQ(fitted, c.fitted) << c.text << " in " << c.width;
    EXPECT_LE(display_width(fitted), c.width) << c.text;
  }
}

// A file's own name outlasts its folders.
TEST(FitName, CutsTheFoldersFirst) {
  struct Case {
    std::string path;
    size_t width;
    std::string fitted;
  };
  const std::string tokyo = "\xE6\x9D\xB1\xE4\xBA\xAC.mp3";  // six columns, then four
  // The folders get what the name and its slash leave. At width 20, "/song.mp3" takes 9, so
  // "/home/user/music" is cut to 11: "/hom", dots, "usic". At 12 only the dots remain for the
  // folders, at 11 they go altogether, and only when the name itself is too long is it cut in its
  // middle.
  const Case cases[] = {
      {"/home/user/music/song.mp3", 25, "/home/user/music/song.mp3"},
      {"/home/user/music/song.mp3", 20, "/hom...usic/song.mp3"},
      {"/home/user/music/song.mp3", 12, ".../song.mp3"},
      {"/home/user/music/song.mp3", 11, "song.mp3"},
      {"/home/user/music/a-song-with-a-long-name.mp3", 16, "a-song-...me.mp3"},
      {"/home/\xE9\x9F\xB3\xE6\xA5\xBD/" + tokyo, 16, "/h...\xE6\xA5\xBD/" + tokyo},
      {"/home/\xE9\x9F\xB3\xE6\xA5\xBD/" + tokyo, 13, "/.../" + tokyo},
      {"/home/\xE9\x9F\xB3\xE6\xA5\xBD/" + tokyo, 12, ".../" + tokyo},
      {"no-folder-at-all.mp3", 12, "no-fo....mp3"},
  };
  for (const Case& c : cases) {
    const std::string fitted = fit_name(c.path, c.width);
    EXPECT_EQ(fitted, c.fitted) << c.path << " in " << c.width;
    EXPECT_LE(display_width(fitted), c.width) << c.path;
  }
}

// What is no song is named with what to do, and the songs after it are still sent.
TEST_F(Send, WhatIsNoSongIsRefusedByName) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* why;
  };
  // Nobody writes to the pipe, so an ordinary blocking open for reading would wait without end;
  // send has to tell what it is beforehand. The ASSERT in that lambda leaves only the lambda, not
  // the test.
  const Case cases[] = {
      {"Empty", [](const std::string& path) { write_file(path, ""); },
       "is empty: there is nothing to send"},
      {"TextConfiguration",
       [](const std::string& path) { write_file(path, "# the chip's set-up\n20 5a\n21 a5\n"); },
       "is a text configuration of the chip, not a song: set the chip up with 'museload-cli init "
       "PATH'"},
      {"Pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "is a pipe: save it to a file first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = work.file(std::string(c.what) + ".mp3");
    c.make(path);
    // Each case has its own capture file, set before the board starts, so that captured() is
    // compared with the 700 bytes of this case alone.
    settings.sim.capture = work.file(std::string(c.what) + ".capture");
    start_board();
    const std::string after = put("after.mp3", song(700, 3));
    const Outcome r = run_cli({"send", "--port", "1", path, work.file("after.mp3")});
    EXPECT_EQ(r.status, 1);
    std::string why = c.why;
    // Only the text configuration's message holds PATH; there the user is shown a command with the
    // real path filled in.
    if (const size_t at = why.find("PATH"); at != std::string::npos) why.replace(at, 4, path);
    EXPECT_EQ(r.err, "museload-cli send: " + path + ": " + why + "\n");
    EXPECT_EQ(captured(), after);
  }
}

// A file whose name begins with '-' is sent after "--", and named with that advice without.
TEST_F(Send, FileNamedLikeAnOptionNeedsTheDoubleDash) {
  const std::string bytes = put("-dash.mp3", song(900, 4));
  const auto before = std::filesystem::current_path();
  // work.file() would put folders before the name and hide its leading '-', so the test moves into
  // the folder and passes the bare name. The old folder is restored before the checks.
  std::filesystem::current_path(work.path());
  const Outcome without = run_cli({"send", "--port", "1", "-dash.mp3"});
  const Outcome with = run_cli({"send", "--port", "1", "--", "-dash.mp3"});
  std::filesystem::current_path(before);
  // A command line that cannot be understood gives 2, while a file that cannot be sent gives 1.
  EXPECT_EQ(without.status, 2);
  EXPECT_EQ(without.err,
            "museload-cli send: -dash.mp3 is taken for an option: give '--' before a file whose "
            "name begins with '-', as in 'museload-cli send -- -dash.mp3'\n");
  EXPECT_EQ(with.status, 0) << with.err;
  // Both runs share one capture, so finding the song just once also shows that the refused run
  // sent nothing.
  EXPECT_EQ(captured(), bytes);
}

// Keeps the board's time of each piece of text flushed to it.
class ClockedText : public std::stringbuf {
 public:
  struct Piece {
    uint64_t at_us;
    std::string text;
  };
  std::vector<Piece> pieces;

 protected:
  int sync() override {
    const std::string all = str();
    pieces.push_back({pcport::sim::now_us(), all.substr(seen_)});
    seen_ = all.size();
    return 0;
  }

 private:
  // Length of the text already handed out in pieces; the next piece starts here.
  size_t seen_ = 0;
};

// One way of waiting for a board that asks for nothing. Times are in microseconds from the start
// of the run.
struct QuietCase {
  const char* what;
  std::vector<std::string> timeout;  // the option, if given
  bool in_terminal;
  uint64_t hint_us;     // when the hint comes; 0: never
  uint64_t give_up_us;  // when send gives up
  const char* gave_up;  // how long the message says it waited
};

// GoogleTest finds this by argument type and prints the case's name on failure instead of the raw
// bytes of the struct.
void PrintTo(const QuietCase& c, std::ostream* os) {
  *os << c.what;
}

// WithParamInterface adds GetParam() to the existing fixture, so these tests keep put() and the
// capture file.
class SendToAQuietBoard : public Send, public ::testing::WithParamInterface<QuietCase> {};

// A chip that answers but never asks for data: send says what to do after 3 s of the board's
// clock, and gives up when its bound has passed, naming it; the bound without --timeout is
// finite when no user is at standard input.
TEST_P(SendToAQuietBoard, TellsAfterThreeSecondsAndGivesUpAtTheBound) {
  const QuietCase& c = GetParam();
  settings.sim.cold = true;
  start_board();
  put("a.mp3", song(5000, 1));
  put("b.mp3", song(5000, 2));
  std::vector<std::string> args{"museload-cli", "send", "--port", "1"};
  args.insert(args.end(), c.timeout.begin(), c.timeout.end());
  args.insert(args.end(), {work.file("a.mp3"), work.file("b.mp3")});
  // argv points into the strings of args, so args must not change from here until run() returns.
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  ClockedText err_text;
  std::ostream err(&err_text);
  std::ostringstream out;
  std::istringstream in;
  // run() is called directly, not through run_cli, because the test needs its own error stream to
  // time the messages.
  Io io{out, err, in, false};
  io.in_terminal = c.in_terminal;
  // send measures its waits on the same clock the test reads for start, end and the pieces, so the
  // bounds below can be tight.
  io.clock_us = board_clock_us;
  const uint64_t start = pcport::sim::now_us();
  const int status = run(static_cast<int>(argv.size()), argv.data(), io);
  const uint64_t end = pcport::sim::now_us();
  EXPECT_EQ(status, 1);
  constexpr uint64_t kSetUpUs = 20'000;  // the chip's address tried before the first wait
  const std::string hint = "museload-cli send: " + work.file("a.mp3") +
                           ": the board has asked for no data for 3 s: is its chip set up? "
                           "('museload-cli init CONFIG'); Ctrl+C stops\n";
  const std::string gave_up = "museload-cli send: " + work.file("a.mp3") +
                              ": the board asked for no data for " + c.gave_up +
                              ", so send gave up after 0 of 5000 bytes: set its chip up with "
                              "'museload-cli init CONFIG', or give a longer --timeout (0 waits "
                              "on)\n";
  if (c.hint_us) {
    ASSERT_FALSE(err_text.pieces.empty());
    EXPECT_EQ(err_text.pieces[0].text, hint);
    // The hint may come neither early nor more than the set-up time late: for 3 s, from 3,000,000
    // up to but not including 3,020,000 microseconds after the start.
    EXPECT_GE(err_text.pieces[0].at_us - start, c.hint_us);
    EXPECT_LT(err_text.pieces[0].at_us - start, c.hint_us + kSetUpUs);
  }
  // Comparing the whole text shows that the hint comes once at most, and not at all when the bound
  // of 1.5 s passes before the 3 s are up.
  EXPECT_EQ(err_text.str(), (c.hint_us ? hint : "") + gave_up);
  EXPECT_GE(end - start, c.give_up_us);
  EXPECT_LT(end - start, c.give_up_us + kSetUpUs);
  // The next file is not tried on a board that asks for nothing.
  EXPECT_EQ(out.str().find(work.file("b.mp3")), std::string::npos) << out.str();
}

// The text in what becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendToAQuietBoard,
    ::testing::Values(
        QuietCase{"Timeout", {"--timeout", "5"}, true, 3'000'000, 5'000'000, "5 s"},
        QuietCase{"TimeoutBeforeTheHint", {"--timeout", "1.5"}, false, 0, 1'500'000, "1.5 s"},
        QuietCase{"NoUserAtStandardInput", {}, false, 3'000'000, 30'000'000, "30 s"}),
    [](const auto& info) { return std::string(info.param.what); });

// board changes the settings so that nothing answers properly at the port the test sends to.
struct NoBoardCase {
  const char* what;
  std::function<void(pcport::Settings&)> board;
};

void PrintTo(const NoBoardCase& c, std::ostream* os) {
  *os << c.what;
}

class SendWithoutBoard : public Send, public ::testing::WithParamInterface<NoBoardCase> {};

// Where no board answers on the port, send refuses before the first byte and claims nothing.
TEST_P(SendWithoutBoard, IsRefusedBeforeTheFirstByte) {
  GetParam().board(settings);
  start_board();
  put("a.mp3", song(20'000, 1));
  const Outcome r = run_cli({"send", "--port", "1", work.file("a.mp3")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "museload-cli send: no board answered on LPT1 at 0x378 (the decoder chip at address "
            "0x43 acknowledged none of 50 addressings): is it on another port, or behind an "
            "inverting interface? 'museload-cli detect' and 'museload-cli detect --inverted' "
            "look for it, 'museload-cli lines' tests the cable\n");
  EXPECT_EQ(captured(), "");
  // The simulation's own count confirms that no byte reached the chip, beyond the capture being
  // empty.
  EXPECT_EQ(pcport::sim::summary().bytes_received, 0u);
}

// Port 1 is LPT1 at 0x378, as the message says. No board, a board at 0x278 and an inverted
// interface look alike from there, so all three cases expect the same text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendWithoutBoard,
    ::testing::Values(
        NoBoardCase{"NoBoard", [](pcport::Settings& s) { s.sim.board_port = 0; }},
        NoBoardCase{"BoardOnAnotherPort", [](pcport::Settings& s) { s.sim.board_port = 0x278; }},
        NoBoardCase{"InvertingInterface", [](pcport::Settings& s) { s.sim.inverted = true; }}),
    [](const auto& info) { return std::string(info.param.what); });

struct PortCase {
  const char* what;
  const char* ini;  // MUSELOAD.INI's content, or null for none
  std::vector<std::string> port;
  int status;
  const char* error;  // part of the message
};

void PrintTo(const PortCase& c, std::ostream* os) {
  *os << c.what;
}

class SendPort : public Send, public ::testing::WithParamInterface<PortCase> {};

// The port is chosen by --port if given, else by the settings file. The simulated board is reached
// through port 1, so the song's arrival shows which source won: with 2 in the file and 1 as the
// option, the option did.
TEST_P(SendPort, ComesFromTheOptionOrTheSettingsFile) {
  const PortCase& c = GetParam();
  // A null ini leaves the file unwritten, which differs from a file that holds code 0.
  if (c.ini) write_file(home.file("MUSELOAD.INI"), c.ini);
  const std::string bytes = put("a.mp3", song(1000, 1));
  std::vector<std::string> args{"send"};
  args.insert(args.end(), c.port.begin(), c.port.end());
  args.push_back(work.file("a.mp3"));
  const Outcome r = run_cli(args);
  EXPECT_EQ(r.status, c.status);
  // An empty error is found in any text, so for the successful cases the status and the captured
  // bytes decide.
  EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  // Either there is no message at all, or its only newline is its last character.
  EXPECT_EQ(r.err.find('\n'), r.err.empty() ? std::string::npos : r.err.size() - 1) << "one line";
  EXPECT_EQ(captured(), c.status == 0 ? bytes : "");
}

// The blanks and the "\r\n" around the code must not disturb reading it. A bad code in the file
// gives status 1, a bad one in the option gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendPort,
    ::testing::Values(
        PortCase{.what = "Settings", .ini = " 1 \r\n", .port = {}, .status = 0, .error = ""},
        PortCase{.what = "OptionOverSettings",
                 .ini = " 2 \r\n",
                 .port = {"--port", "1"},
                 .status = 0,
                 .error = ""},
        PortCase{.what = "OptionOverNone",
                 .ini = nullptr,
                 .port = {"--port", "1"},
                 .status = 0,
                 .error = ""},
        PortCase{.what = "Neither",
                 .ini = nullptr,
                 .port = {},
                 .status = 1,
                 .error = "museload-cli send: no port chosen: give --port"},
        PortCase{.what = "SettingsNone",
                 .ini = " 0 \r\n",
                 .port = {},
                 .status = 1,
                 .error = "museload-cli send: no port chosen"},
        PortCase{.what = "SettingsNoPort",
                 .ini = " 5 \r\n",
                 .port = {},
                 .status = 1,
                 .error = "MUSELOAD.INI holds port code 5, which names no port"},
        PortCase{.what = "OptionNoPort",
                 .ini = nullptr,
                 .port = {"--port", "4"},
                 .status = 2,
                 .error = "museload-cli send: --port: \"4\" is not a port code"},
        PortCase{.what = "OptionWord",
                 .ini = nullptr,
                 .port = {"--port", "one"},
                 .status = 2,
                 .error = "museload-cli send: --port: "}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace museload::cli::testing
