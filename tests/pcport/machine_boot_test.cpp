// The machine is chosen from the environment at the first platform call of a process, so these
// tests start a fresh copy of this program that makes a few calls and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pcport/pcport.h"
#include "pcport/stopping.h"
#include "support/files.h"
#include "support/process.h"

// In a copy with MACHINE_TEST_SHOWS_STOP set, this program shows a stop on its stdout, as a
// desktop program shows it in a window.
extern "C" void pcport_stopping(const char* reason) {
  if (std::getenv("MACHINE_TEST_SHOWS_STOP") != nullptr) std::printf("shown: %s\n", reason);
}

namespace pcport {
namespace {

constexpr char kStreamed[] = "every byte reaches the capture file, the last ones at exit";

// Eight rising clock edges on 0x378 carry one byte, most significant bit first.
void clock_out(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const uint8_t data = static_cast<uint8_t>((byte >> bit & 1) << 1);
    port_write(0x378, 0xFC | data);
    port_write(0x378, 0xFD | data);
  }
}

// In the copy: the first call chooses the machine; a setting spoilt afterwards must not be
// read again. Prints what the calls returned. The "stream" copy clocks bytes out and exits
// without asking for the capture to be written; the "moved" copy does the same after moving
// into the folder "elsewhere". The "report" copy prints what the report
// file holds while the machine runs.
const bool child_ran = [] {
  const char* mode = std::getenv("MACHINE_TEST_CHILD");
  if (mode == nullptr) return false;
  if (std::string_view(mode) == "stream") {
    for (const char* c = kStreamed; *c != '\0'; ++c) clock_out(static_cast<uint8_t>(*c));
    std::exit(0);
  }
  if (std::string_view(mode) == "moved") {  // as MUSELOAD moves before its first access
    if (::chdir("elsewhere") != 0) std::exit(3);
    for (const char* c = kStreamed; *c != '\0'; ++c) clock_out(static_cast<uint8_t>(*c));
    std::exit(0);
  }
  if (std::string_view(mode) == "report") {
    clock_out('!');
    std::ifstream report(std::getenv("PCPORT_REPORT"), std::ios::binary);
    std::cout << report.rdbuf() << std::flush;
    std::exit(0);
  }
  uint8_t first = port_read(0x379);
  const Machine* chosen = active;
  setenv("PCPORT_PACE", "no such pace", 1);
  port_write(0x278, 0x55);
  uint8_t second = port_read(0x278);
  uint8_t status = bios_printer_status(2);
  std::printf("%02X %02X %02X %s\n", first, second, status, active == chosen ? "same" : "other");
  std::exit(0);
}();

struct Child {
  int exit_code;
  std::string out;
  std::string err;
};

class BootChild : public ::testing::Test {
 protected:
  // Runs the copy, in `folder` (empty: this program's), with the PCPORT_ variables of this
  // process removed and `variables` added. A copy makes a few calls and ends at once: one
  // still running after a minute has hung, and is killed, and the test says which.
  Child run(const std::vector<std::string>& variables, const std::string& mode = "calls",
            const std::string& folder = "") {
    std::vector<std::string> added = {"MACHINE_TEST_CHILD=" + mode};
    added.insert(added.end(), variables.begin(), variables.end());
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    support::Process child({"/proc/self/exe"}, support::environment_with(added), out, err, folder);
    EXPECT_TRUE(child.started());
    const int status = child.wait(std::chrono::seconds(60));
    if (status == support::Process::kRunning) {
      ADD_FAILURE() << "the copy of this program (MACHINE_TEST_CHILD=" << mode
                    << ") did not end within 60 s and was killed; stderr: "
                    << support::read_file(err);
    }
    return {status, support::read_file(out), support::read_file(err)};
  }

  const support::TempDir temp_;
  const std::filesystem::path dir_{temp_.path()};
};

TEST_F(BootChild, FirstCallChoosesTheMachineOnceAndExitWritesTraceAndReport) {
  auto trace = dir_ / "trace.txt";
  auto report = dir_ / "report.txt";
  std::ofstream(trace) << "earlier line\n";
  Child child = run({"PCPORT_BOARD=none", "PCPORT_PACE=virtual", "PCPORT_TRACE=" + trace.string(),
                     "PCPORT_REPORT=" + report.string()});
  EXPECT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(child.out, "7F 55 08 same\n");
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(support::read_file(trace), "earlier line\nR 0379 7F\nW 0278 55\nR 0278 55\nBS 2 08\n");
  EXPECT_EQ(support::read_file(report),
            "bytes_received 0\nframes 0\nsync_losses 0\nbad_frames 0\noverruns 0\n"
            "underruns 0\npartial_bytes 0\nbus_acked 0\nbus_not_acked 0\nrequest_drops 0\n"
            "config_writes 0\nbuffered 0\n");
}

TEST_F(BootChild, BadSettingStopsBeforeAnyPortAccess) {
  auto trace = dir_ / "trace.txt";
  Child child = run({"PCPORT_TRACE=" + trace.string(), "PCPORT_BUFFER=0"});
  EXPECT_EQ(child.exit_code, 2);
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.err,
            "pcport: PCPORT_BUFFER=\"0\" is not valid: expected a number of bytes from 1 to "
            "1048576\n");
  EXPECT_FALSE(std::filesystem::exists(trace));
}

// The program is told why it stops, with the text of the line on stderr, before it ends with
// the same status; a program that does not ask is stopped just the same.
TEST_F(BootChild, StopIsShownByTheProgramThatAsksForIt) {
  const struct {
    const char* what;
    std::vector<std::string> variables;
    const char* reason;
  } cases[] = {
      {"a bad setting",
       {"PCPORT_BUFFER=0"},
       "PCPORT_BUFFER=\"0\" is not valid: expected a number of bytes from 1 to 1048576"},
      {"a file that cannot be written",
       {"PCPORT_REPORT=" + (dir_ / "missing/r.txt").string()},
       "cannot open the file for writing (No such file or directory)"},
      // Whatever this computer's ports make of it: no port, or a map entry without "=".
      {"a real port that cannot be had", {"PCPORT_MACHINE=hw", "PCPORT_MAP=junk"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> variables = c.variables;
    variables.push_back("MACHINE_TEST_SHOWS_STOP=1");
    Child child = run(variables);
    EXPECT_EQ(child.exit_code, 2);
    ASSERT_EQ(child.err.rfind("pcport: ", 0), 0u) << child.err;
    EXPECT_NE(child.err.find(c.reason), std::string::npos) << child.err;
    EXPECT_EQ(child.out, "shown: " + child.err.substr(8));
  }
}

TEST_F(BootChild, CaptureAndReportAreCompleteAtExit) {
  auto capture = dir_ / "capture.bin";
  auto report = dir_ / "report.txt";
  Child child = run({"PCPORT_PACE=instant", "PCPORT_CAPTURE=" + capture.string(),
                     "PCPORT_REPORT=" + report.string()},
                    "stream");
  EXPECT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(support::read_file(capture), kStreamed);
  EXPECT_NE(support::read_file(report).find("bytes_received " +
                                            std::to_string(sizeof kStreamed - 1) + "\n"),
            std::string::npos)
      << support::read_file(report);
}

// A relative file name is taken from the folder the program was started in, though the program
// has moved into another before its first port access: every file is there, none in the other.
TEST_F(BootChild, RelativeFileNamesAreTakenFromTheStartFolder) {
  std::filesystem::create_directory(dir_ / "elsewhere");
  Child child =
      run({"PCPORT_PACE=instant", "PCPORT_CAPTURE=capture.bin", "PCPORT_TRACE=trace.txt",
           "PCPORT_REPORT=report.txt", "PCPORT_AUDIO=sound.wav", "PCPORT_BOARD_STATE=board.state"},
          "moved", dir_.string());
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(support::read_file(dir_ / "capture.bin"), kStreamed);
  EXPECT_EQ(support::read_file(dir_ / "trace.txt").rfind("W 0378 ", 0), 0u);
  EXPECT_EQ(support::read_file(dir_ / "report.txt").rfind("bytes_received ", 0), 0u);
  EXPECT_EQ(support::read_file(dir_ / "sound.wav").rfind("RIFF", 0), 0u);
  EXPECT_EQ(support::read_file(dir_ / "board.state").rfind("pcport board state 1\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
}

// A file the machine cannot open stops the program at its first access, before the access,
// naming the file; a machine that never started makes no trace and reports no counters.
TEST_F(BootChild, OutputFileThatCannotBeOpenedStopsBeforeAnyPortAccess) {
  const auto missing = (dir_ / "missing" / "out").string();
  const struct {
    const char* variable;
    const char* opened_for;
  } cases[] = {
      {"PCPORT_TRACE", "appending"},
      {"PCPORT_REPORT", "writing"},
      {"PCPORT_CAPTURE", "writing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const auto trace = dir_ / (std::string(c.variable) + ".trace");
    const auto report = dir_ / (std::string(c.variable) + ".report");
    std::map<std::string, std::string> variables = {{"PCPORT_TRACE", trace.string()},
                                                    {"PCPORT_REPORT", report.string()}};
    variables[c.variable] = missing;
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
    Child child = run(environment);
    EXPECT_EQ(child.exit_code, 2);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, "pcport: " + std::string(c.variable) + "=\"" + missing +
                             "\": cannot open the file for " + c.opened_for +
                             " (No such file or directory); give a file in a directory that "
                             "exists and is writable\n");
    EXPECT_EQ(support::read_file(trace), "");
    EXPECT_EQ(support::read_file(report), "");
  }
}

// The names in the test's directory but the child's stdout and stderr, with their contents.
std::map<std::string, std::string> files_in(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout" && name != "stderr") files[name] = support::read_file(entry.path());
  }
  return files;
}

// A start that is refused for any reason, a bad value among them, makes no file and changes
// none: the trace, capture, report, board state and sound kept from an earlier run stay as they
// were, and none appears where there was none.
TEST_F(BootChild, RefusedStartLeavesEveryFileAsItWas) {
  const struct {
    const char* what;
    std::map<std::string, std::string> variables;  // in place of the defaults below
  } cases[] = {
      {"a capture in a missing folder", {{"PCPORT_CAPTURE", (dir_ / "missing/c.bin").string()}}},
      {"a report in a missing folder", {{"PCPORT_REPORT", (dir_ / "missing/r.txt").string()}}},
      {"a real port that cannot be had", {{"PCPORT_MACHINE", "hw"}, {"PCPORT_MAP", "junk"}}},
      {"a sound file in a missing folder", {{"PCPORT_AUDIO", (dir_ / "missing/s.wav").string()}}},
      {"a bad pace", {{"PCPORT_PACE", "no such pace"}}},
      {"a low water mark not below the buffer", {{"PCPORT_LOW_WATER", "4096"}}},
      {"the sound server at virtual pace", {{"PCPORT_AUDIO", "play"}}},
  };
  std::map<std::string, std::string> earlier_files = {
      {"trace.txt", "R 0379 7F\n"},
      {"report.txt", "bytes_received 7\n"},
      {"capture.bin", "kept from an earlier run"},
      {"heard.wav", "RIFF kept from an earlier run"},
  };
  // The board state an earlier run saved, which the next start would read.
  Child saving =
      run({"PCPORT_PACE=virtual", "PCPORT_BOARD_STATE=" + (dir_ / "board.state").string()});
  ASSERT_EQ(saving.exit_code, 0) << saving.err;
  earlier_files["board.state"] = support::read_file(dir_ / "board.state");
  ASSERT_EQ(earlier_files["board.state"].rfind("pcport board state 1\n", 0), 0u);
  for (const auto& c : cases) {
    for (bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? ", files from an earlier run" : ", no files"));
      std::map<std::string, std::string> variables = {
          {"PCPORT_PACE", "virtual"},
          {"PCPORT_BUFFER", "4096"},
          {"PCPORT_TRACE", (dir_ / "trace.txt").string()},
          {"PCPORT_REPORT", (dir_ / "report.txt").string()},
          {"PCPORT_CAPTURE", (dir_ / "capture.bin").string()},
          {"PCPORT_BOARD_STATE", (dir_ / "board.state").string()},
          {"PCPORT_AUDIO", (dir_ / "heard.wav").string()}};
      for (const auto& [name, value] : c.variables) variables[name] = value;
      for (const auto& [name, contents] : earlier_files) {
        std::filesystem::remove(dir_ / name);
        if (earlier) support::write_file((dir_ / name).string(), contents);
      }
      const auto before = files_in(dir_);
      std::vector<std::string> environment;
      for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
      Child child = run(environment);
      EXPECT_EQ(child.exit_code, 2);
      EXPECT_EQ(child.out, "");
      EXPECT_NE(child.err, "");
      EXPECT_EQ(files_in(dir_), before);
    }
  }
}

// Asked to play through a sound server where none answers, the board says so and goes on
// silently. (The server named is a socket that is not there, so nothing is ever heard.)
TEST_F(BootChild, WithoutASoundServerTheBoardSaysItHasNoSoundOutputAndGoesOn) {
  Child child = run({"PCPORT_AUDIO=play", "PCPORT_PACE=realtime",
                     "PULSE_SERVER=unix:" + (dir_ / "no-server").string()});
  EXPECT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(child.out, "DF 55 08 same\n");
  EXPECT_EQ(child.err,
            "pcport: PCPORT_AUDIO=play: no sound output, as no sound server answers (Connection "
            "refused); the board plays silently\n");
}

// A board state file that cannot serve is refused like a bad setting: one line naming it, exit
// status 2, no port touched and no file made; the file stays as it was.
TEST_F(BootChild, BoardStateThatIsNoStateStopsTheStartNamingIt) {
  const support::TempDir folder;
  const struct {
    std::string path;
    const char* contents;  // nullptr: the path is the folder
    const char* why;
  } cases[] = {
      {(dir_ / "junk.state").string(), "pcport board state 1\nunanswered 3\n", "line"},
      {folder.path(), nullptr, "cannot read the file (Is a directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.contents != nullptr) std::ofstream(c.path) << c.contents;
    const auto before = files_in(dir_);
    Child child =
        run({"PCPORT_TRACE=" + (dir_ / "trace.txt").string(),
             "PCPORT_REPORT=" + (dir_ / "report.txt").string(), "PCPORT_BOARD_STATE=" + c.path});
    EXPECT_EQ(child.exit_code, 2);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err.rfind("pcport: PCPORT_BOARD_STATE=\"" + c.path + "\": ", 0), 0u)
        << child.err;
    EXPECT_NE(child.err.find(c.why), std::string::npos) << child.err;
    EXPECT_EQ(std::count(child.err.begin(), child.err.end(), '\n'), 1) << child.err;
    EXPECT_EQ(files_in(dir_), before);
    if (c.contents != nullptr) std::filesystem::remove(c.path);
  }
}

// A pipe named as the state file is never opened, since the start would wait on it for good.
// Without that the start hangs here, until the copy's bound.
TEST_F(BootChild, BoardStateThatIsAPipeIsRefusedUnopened) {
  const support::TempDir folder;  // not the child's folder: reading a pipe there would wait
  const std::string pipe = folder.file("board.state");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Child child = run({"PCPORT_BOARD_STATE=" + pipe});
  EXPECT_EQ(child.exit_code, 2);
  EXPECT_EQ(child.err, "pcport: PCPORT_BOARD_STATE=\"" + pipe +
                           "\": cannot read the file (it is no regular file); name a file the "
                           "board may read and replace\n");
}

// The report is written whole or not at all: the one from the earlier run stays whole while
// the machine runs, and the new one takes its place at exit, with nothing left beside it.
TEST_F(BootChild, ReportReplacesTheEarlierOneWholeAtExit) {
  auto report = dir_ / "report.txt";
  std::ofstream(report) << "bytes_received 7\n";
  Child child = run({"PCPORT_PACE=instant", "PCPORT_REPORT=" + report.string()}, "report");
  EXPECT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(child.out, "bytes_received 7\n");
  EXPECT_EQ(files_in(dir_), (std::map<std::string, std::string>{
                                {"report.txt",
                                 "bytes_received 1\nframes 0\nsync_losses 0\nbad_frames 0\n"
                                 "overruns 0\nunderruns 0\npartial_bytes 0\nbus_acked 0\n"
                                 "bus_not_acked 0\nrequest_drops 0\n"
                                 "config_writes 0\nbuffered 0\n"}}));
}

// An output file that cannot be written is told once, naming it, and the exit status says so.
TEST_F(BootChild, WriteErrorOfEveryOutputFileIsToldAndEndsWithStatus2) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const struct {
    const char* variable;
    const char* told;
  } cases[] = {
      {"PCPORT_TRACE",
       "pcport: PCPORT_TRACE=\"/dev/full\": writing the trace file failed (No space left on "
       "device); the trace stops here: free space on its disk or name another file\n"},
      {"PCPORT_CAPTURE",
       "pcport: PCPORT_CAPTURE: writing the capture file \"/dev/full\" failed (No space left on "
       "device); the capture stops here: free space on its disk or name another file\n"},
      {"PCPORT_REPORT",
       "pcport: PCPORT_REPORT=\"/dev/full\": the report is incomplete (No space left on "
       "device)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    Child child = run({"PCPORT_PACE=instant", std::string(c.variable) + "=/dev/full"}, "stream");
    EXPECT_EQ(child.exit_code, 2);
    EXPECT_EQ(child.err, c.told);
  }
}

TEST_F(BootChild, FileNameIsShownOnOneLineWithItsControlCharactersEscaped) {
  auto trace = dir_ / "no\nsuch\x1b[2J" / "trace.txt";
  Child child = run({"PCPORT_TRACE=" + trace.string()});
  EXPECT_EQ(child.exit_code, 2);
  EXPECT_EQ(child.err, "pcport: PCPORT_TRACE=\"" + dir_.string() +
                           "/no\\nsuch\\x1b[2J/trace.txt\": cannot open the file for appending (No "
                           "such file or directory); give a file in a directory that exists and is "
                           "writable\n");
}

}  // namespace
}  // namespace pcport
