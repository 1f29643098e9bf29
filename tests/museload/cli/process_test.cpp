// The program itself, as a shell starts it: exit statuses and Ctrl+C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/wait.h"

// Runs the command-line program as a separate process and checks what the shell or a terminal
// would see: exit statuses, reactions to signals, closed pipes and full devices, and lines drawn
// on a real screen. A test spawns the child with its output going into files of a temporary
// directory, waits for its end with a time limit, then reads those files beside the ones the
// child's environment asks the platform for, such as the capture of the bytes the board took.
// Tests that interrupt a child first poll a file it is writing, so that the signal lands in the
// middle of the work. File contents are generated so that a lost, repeated or misplaced stretch
// shows in the comparison.
extern char** environ;

namespace museload::cli::testing {
namespace {

using support::byte_difference;
using support::read_file;
using support::TempDir;
using support::write_file;

// A plain record of a started child: nothing here ends or reaps it, so a test has to pass it to
// wait_for. The two paths name the files its output goes to; out_file is not created when stdout
// was given a descriptor instead.
struct Process {
  pid_t pid;
  std::string out_file, err_file;
};

// Starts `program` with `args`, the environment plus `env`, its output into files of `dir`
// (stdout into `out_fd` instead when one is given).
Process start(const TempDir& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const char* program = MUSELOAD_CLI,
              int out_fd = -1) {
  Process p{0, dir.file("stdout"), dir.file("stderr")};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty stdin the child cannot take input from, or wait on, the terminal the tests run
  // in.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made on descriptor 1 does not inherit close-on-exec, so callers can open out_fd with
  // that flag and the child still keeps its stdout.
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, p.out_file.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, p.err_file.c_str(), O_WRONLY | O_CREAT, 0644);
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  // The pointers refer to the characters inside the strings, so that vector must not grow or go
  // away until the spawn is done. Both this array and the environment have to end with a null
  // pointer.
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  // The test's own variables come before the inherited ones, because getenv takes the first match:
  // a PCPORT_PACE given here wins over one set in the shell that runs the tests.
  std::vector<std::string> env_strings(env);
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&p.pid, program, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

// The child's exit status; a child that has not ended within a minute is killed, and the
// test fails saying so, instead of waiting for ctest's time-out.
int wait_for(const Process& p) {
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended, and only
  // then is the status filled in. That successful call also reaps the child, so it must not be
  // waited for again.
  const bool ended = support::within_wall(
      std::chrono::seconds(60), [&] { return waitpid(p.pid, &status, WNOHANG) == p.pid; },
      std::chrono::milliseconds(10));
  if (!ended) {
    // SIGKILL cannot be caught, so the blocking waitpid after it returns and leaves no zombie. The
    // -1 returned matches no status a test expects.
    kill(p.pid, SIGKILL);
    waitpid(p.pid, &status, 0);
    ADD_FAILURE() << "the program did not end within 60 s; stderr: " << read_file(p.err_file);
    return -1;
  }
  // Only a normal exit carries an exit status. The tests that expect 128 plus a signal number
  // therefore check a status the program itself returned, not a death by that signal.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Makes repeatable contents in which neighbouring blocks differ. The term i / 251 breaks the
// period of 256 that i * 131 alone would have: with seed 1, byte 0 is 1 and byte 256 is 2, so a
// block sent twice or left out shows up. Different seeds keep two songs of one test apart.
std::string song(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251 + seed) & 0xFF);
  return bytes;
}

TEST(Process, CtrlCMidFileStopsBetweenBytesAndTellsHowFar) {
  TempDir dir;
  const std::string a = song(3000, 1), b = song(2'000'000, 2);
  write_file(dir.file("a.mp3"), a);
  write_file(dir.file("b.mp3"), b);
  // At real-time pace b takes two minutes, so the signal lands inside it.
  const Process p = start(
      dir, {"send", "--port", "1", dir.file("a.mp3"), dir.file("b.mp3"), dir.file("c.mp3")},
      {"PCPORT_PACE=realtime", "PCPORT_BOARD=0x378", "PCPORT_CAPTURE=" + dir.file("capture")});
  std::error_code none;
  // When the file does not exist yet, file_size returns the largest unsigned value; adding 1 wraps
  // that to 0, so a missing capture counts as too small and not as huge. The condition holds from
  // byte 3001 on, the first one of b.mp3.
  const bool inside_b = support::within_wall(
      std::chrono::minutes(1),
      [&] { return std::filesystem::file_size(dir.file("capture"), none) + 1 > a.size() + 1; },
      std::chrono::milliseconds(10));
  // If the moment never came, the child is killed outright so that it does not go on sending for
  // minutes after the test has failed.
  kill(p.pid, inside_b ? SIGINT : SIGKILL);
  ASSERT_TRUE(inside_b) << "the board to take a byte of b.mp3; " << read_file(p.err_file);
  // 130 is 128 plus 2, the number of SIGINT.
  EXPECT_EQ(wait_for(p), 130);
  const std::string captured = read_file(dir.file("capture"));
  // The capture has to end strictly inside b.mp3, which makes the subtraction and the substr below
  // valid: all of the first song, then part of the second.
  ASSERT_GT(captured.size(), a.size());
  ASSERT_LT(captured.size(), a.size() + b.size());
  EXPECT_EQ(byte_difference(captured, (a + b).substr(0, captured.size())), "");
  const std::string out = read_file(p.out_file);
  // The progress lines before this point depend on timing, so only the closing account is
  // compared.
  const std::string told = out.substr(out.find("Stopped by Ctrl+C:\n"));
  // The count told has to equal what the board really took: with 3500 bytes captured, b.mp3 is
  // reported with 500. The file c.mp3 is never created, and since its turn does not come it is
  // listed as not sent, without an error on stderr.
  EXPECT_EQ(told, "Stopped by Ctrl+C:\n  " + dir.file("a.mp3") + ": all 3000 bytes sent\n  " +
                      dir.file("b.mp3") + ": " + std::to_string(captured.size() - a.size()) +
                      " of 2000000 bytes sent\n  " + dir.file("c.mp3") + ": not sent\n");
  EXPECT_EQ(read_file(p.err_file), "");
}

// Waits, bounded by a deadline of its own, until `ready` holds.
void wait_until(const std::function<bool()>& ready, const char* what) {
  // ASSERT_LT needs a function that returns void, and it leaves only this function: after a
  // time-out the calling test goes on with its next statement. The steady clock keeps the limit
  // unaffected by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waited for " << what;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A named value of a "name value" line in `text`.
long long field(const std::string& text, const std::string& name) {
  // The newline in front makes the name match only at the start of a line, so a longer name that
  // ends in the same letters is not taken. It also means a value on the first line is not found
  // unless the caller puts a newline before the text. For "\nbuffered 0" the match is at 0 and the
  // number starts at 8 + 2 = 10. A missing name gives -1.
  const size_t at = text.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + name.size() + 2));
}

// The parameter is the number of the signal to send.
class SendStopSignal : public ::testing::TestWithParam<int> {};

// SIGTERM and SIGHUP stop send as Ctrl+C does: between two bytes, each file told, and the
// platform's files written at the normal end.
TEST_P(SendStopSignal, StopsBetweenBytesTellsHowFarAndKeepsTheBoardsFiles) {
  const int signal = GetParam();
  TempDir dir;
  // At the 16000 bytes a second of 128 kbit/s this song lasts about twelve seconds, so it is still
  // being sent when the first thousand bytes have been captured.
  const std::string a = song(200'000, 7);
  write_file(dir.file("a.mp3"), a);
  const Process p =
      start(dir, {"send", "--port", "1", dir.file("a.mp3"), dir.file("b.mp3")},
            {"PCPORT_PACE=realtime", "PCPORT_CAPTURE=" + dir.file("capture"),
             "PCPORT_REPORT=" + dir.file("report"), "PCPORT_BOARD_STATE=" + dir.file("state")});
  std::error_code none;
  // Adding 1 turns the error value of a missing file into 0, as above; the wait ends with 1001
  // bytes or more.
  wait_until([&] { return std::filesystem::file_size(dir.file("capture"), none) + 1 > 1001; },
             "1000 bytes captured");
  kill(p.pid, signal);
  // That is 143 for SIGTERM and 129 for SIGHUP.
  EXPECT_EQ(wait_for(p), 128 + signal);
  const std::string captured = read_file(dir.file("capture"));
  ASSERT_LT(captured.size(), a.size());
  EXPECT_EQ(byte_difference(captured, a.substr(0, captured.size())), "");
  const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  EXPECT_EQ(read_file(p.out_file).substr(read_file(p.out_file).find("Stopped by ")),
            "Stopped by " + name + ":\n  " + dir.file("a.mp3") + ": " +
                std::to_string(captured.size()) + " of 200000 bytes sent\n  " + dir.file("b.mp3") +
                ": not sent\n");
  // bytes_received is the first line of the report, so a newline has to be put before it for field
  // to find it. Capture and report must agree, which shows that the report was written after the
  // last byte.
  EXPECT_EQ(field("\n" + read_file(dir.file("report")), "bytes_received"),
            static_cast<long long>(captured.size()));
  // The 21 characters are the header line with its newline, enough to show that the state file was
  // written.
  EXPECT_EQ(read_file(dir.file("state")).substr(0, 21), "pcport board state 1\n");
  EXPECT_EQ(read_file(p.err_file), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SendStopSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Hup"; });

class InitStopSignal : public ::testing::TestWithParam<int> {};

// A stop signal during init ends it between two pairs; it tells how many were written, and
// the chip's state, saved, holds exactly those.
TEST_P(InitStopSignal, TellsThePairsWrittenAndSavesTheState) {
  const int signal = GetParam();
  TempDir dir;
  std::string config;
  // Even turns write one register pair and odd turns the other, 100 000 lines in all, enough for
  // the signal to arrive before the last one.
  for (int i = 0; i < 100'000; ++i) config += i % 2 ? "21 5a\n" : "20 a5\n";
  write_file(dir.file("config"), config);
  const Process p = start(dir, {"init", "--port", "1", dir.file("config")},
                          {"PCPORT_PACE=virtual", "PCPORT_BOARD_STATE=" + dir.file("state"),
                           "PCPORT_TRACE=" + dir.file("trace")});
  std::error_code none;
  // The growing trace serves as the sign that init is under way. As virtual pace does not hold the
  // program back to real time, polling for progress takes the place of a fixed delay.
  wait_until([&] { return std::filesystem::file_size(dir.file("trace"), none) + 1 > 200'001; },
             "200 kB of trace");
  kill(p.pid, signal);
  EXPECT_EQ(wait_for(p), 128 + signal);
  const std::string err = read_file(p.err_file);
  const std::string name = signal == SIGINT ? "Ctrl+C" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  const std::string told = "museload-cli init: stopped by " + name + " after ";
  // This has to be an ASSERT, as stoll below throws when no number follows at that place. It reads
  // the digits and stops at the blank after them.
  ASSERT_EQ(err.substr(0, told.size()), told) << err;
  const long long written = std::stoll(err.substr(told.size()));
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 100'000);
  // How many pairs were written differs from run to run, so the message is rebuilt from the number
  // it told, which must then match the state file's own count.
  EXPECT_EQ(err, told + std::to_string(written) + " of 100000 pairs from " + dir.file("config") +
                     ": the chip on LPT1 at 0x378 at address 0x43 is half set up; run "
                     "'museload-cli init' again\n");
  // No newline is needed before the text here, because the state file starts with a header line
  // and the value comes later.
  EXPECT_EQ(field(read_file(dir.file("state")), "config_writes"), written);
}

INSTANTIATE_TEST_SUITE_P(Signals, InitStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return info.param == SIGINT    ? "Int"
                                  : info.param == SIGTERM ? "Term"
                                                          : "Hup";
                         });

// A reader that quits (| head -1) stops the transfer between two bytes, without a word.
TEST(Process, SendIntoAPipeWhoseReaderQuitsEndsQuietly) {
  TempDir dir;
  const std::string a = song(3000, 8), b = song(2'000'000, 9);
  write_file(dir.file("a.mp3"), a);
  write_file(dir.file("b.mp3"), b);
  int pipe_fds[2];
  // Close-on-exec keeps the child from inheriting the read end. If it held one, the pipe would
  // still have a reader after the test closed its own, and no SIGPIPE would come.
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const Process p = start(dir, {"send", "--port", "1", dir.file("a.mp3"), dir.file("b.mp3")},
                          {"PCPORT_PACE=realtime", "PCPORT_CAPTURE=" + dir.file("capture")},
                          MUSELOAD_CLI, pipe_fds[1]);
  // The test's copy of the write end has to go, or the reading loop below would never see the end
  // of the pipe if the child ended without printing a newline.
  close(pipe_fds[1]);
  std::string line;
  char c = 0;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  // From here on the pipe has no reader, so the child's next write to stdout raises SIGPIPE or
  // fails with EPIPE.
  close(pipe_fds[0]);
  // The 18 characters are the length of the text after the file's name, blanks included.
  EXPECT_EQ(line.substr(0, dir.file("a.mp3").size() + 18),
            dir.file("a.mp3") + "  3000/3000 bytes ");
  // This is 141, and wait_for insists on a normal exit, so the program has to turn the broken pipe
  // into this status itself.
  EXPECT_EQ(wait_for(p), 128 + SIGPIPE);
  EXPECT_EQ(read_file(p.err_file), "");
  const std::string captured = read_file(dir.file("capture"));
  ASSERT_LT(captured.size(), a.size() + b.size());
  EXPECT_EQ(byte_difference(captured, (a + b).substr(0, captured.size())), "");
}

// A song cut short while it is being sent (the board takes the first read-ahead block, then
// the file has nothing more) is a failure named with how far it got, and the next song is
// still sent.
TEST(Process, SongCutShortDuringTheSendFails) {
  TempDir dir;
  const std::string a = song(200'000, 10), b = song(3000, 11);
  write_file(dir.file("a.mp3"), a);
  write_file(dir.file("b.mp3"), b);
  const Process p = start(dir, {"send", "--port", "1", dir.file("a.mp3"), dir.file("b.mp3")},
                          {"PCPORT_PACE=realtime", "PCPORT_CAPTURE=" + dir.file("capture")});
  std::error_code none;
  wait_until([&] { return std::filesystem::file_size(dir.file("capture"), none) + 1 > 1001; },
             "1000 bytes captured");
  // The child already has the file open, so shortening it makes a later read find the end of the
  // file early, while the bytes read before stay usable.
  std::filesystem::resize_file(dir.file("a.mp3"), 0);
  // The status is 1 although the second song goes through: one failed file is enough.
  EXPECT_EQ(wait_for(p), 1);
  // The first read of the file took 64 KiB; the chunk that reaches past them finds no more.
  constexpr size_t kReadAhead = 65536, kChunk = 256;
  const std::string err = read_file(p.err_file);
  const std::string told = "museload-cli send: " + dir.file("a.mp3") + ": reading failed after ";
  ASSERT_EQ(err.substr(0, told.size()), told) << err;
  const size_t sent = std::stoul(err.substr(told.size()));
  EXPECT_EQ(err, told + std::to_string(sent) + " bytes\n");
  // The failure shows up in the last chunk of the block, so the count lies above 65536 - 256 =
  // 65280 and at most at 65536.
  EXPECT_GT(sent, kReadAhead - kChunk);
  EXPECT_LE(sent, kReadAhead);
  // The second song follows directly on the bytes of the first that were sent, with nothing in
  // between.
  EXPECT_EQ(byte_difference(read_file(dir.file("capture")), a.substr(0, sent) + b), "");
}

// What a shell command writes on stdout.
std::string output_of(const std::string& command) {
  // The result is empty when the command cannot be started, and the command's exit status is not
  // passed on, so callers have to judge by the text.
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char block[4096];
    for (size_t got; (got = fread(block, 1, sizeof block, pipe)) > 0;) text.append(block, got);
    pclose(pipe);
  }
  return text;
}

// Columns of the test's own names on a terminal: their three-byte characters are all wide.
size_t columns_of(const std::string& text) {
  size_t columns = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    // In UTF-8 a byte of the form 10xxxxxx continues a character and takes no column of its own. A
    // lead byte 1110xxxx starts a three-byte character and counts 2, anything else counts 1. The
    // Asian file name has six such characters and ".mp3", so 6 * 2 + 4 = 16 columns from 22 bytes.
    if ((c & 0xC0) == 0x80) continue;
    columns += (c & 0xF0) == 0xE0 ? 2 : 1;
  }
  return columns;
}

// One terminal width with one folder and file name. A leading "^" in send ties the text to the
// start of the row; without it the text may stand anywhere in the row, which is needed where the
// varying path of the temporary directory comes first.
struct WidthCase {
  const char* what;
  int columns;
  const char* folder;
  const char* name;
  std::string send;  // what send's last drawing shows: "^" at its start for the whole line
  std::string init;  // the start of init's last drawing
};

void PrintTo(const WidthCase& c, std::ostream* os) {
  *os << c.what;
}

class TerminalWidth : public ::testing::TestWithParam<WidthCase> {};

const char* const kAsciiFolder = "a-folder-with-a-long-name-for-the-test";
const char* const kAsciiName = "Mono-Song-Title.mp3";
const char* const kCjkFolder =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82"
    "\xA9\xE3\x83\xAB\xE3\x83\x80";  // sixteen columns
const char* const kCjkName =
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C\xE3\x81\xAE\xE6\xAD"
    "\x8C.mp3";  // sixteen columns

// In a real terminal (tmux) each progress line is redrawn on its row, cut to the width by the
// columns its characters take: the file's own name outlasts its folders, and a line with no
// room for the counts or the bar keeps the percentage.
TEST_P(TerminalWidth, ProgressLinesStayOnTheirRows) {
  const WidthCase& c = GetParam();
  TempDir dir;
  std::filesystem::create_directory(dir.file(c.folder));
  const std::string path = dir.file(c.folder) + "/" + c.name;
  write_file(path, song(20'000, 3));
  write_file(dir.file("config"), "20 5a\n21 a5\n");
  // A socket in the temporary directory gives the test a tmux server of its own, and /dev/null as
  // the configuration keeps the user's settings out. The -u flag makes tmux use UTF-8 whatever the
  // locale.
  const std::string tmux = "tmux -u -f /dev/null -S " + dir.file("tmux");
  // The path is quoted with escaped quotes because the whole command stands inside double quotes
  // in the call to system. The final cat keeps the pane alive, so the screen can still be captured
  // after the programs have ended.
  const std::string command = "export LC_ALL=C.UTF-8 PCPORT_PACE=realtime; " +
                              std::string(MUSELOAD_CLI) + " send --port 1 \\\"" + path +
                              "\\\" && " + MUSELOAD_CLI + " init --port 1 " + dir.file("config") +
                              "; echo EXIT=$?; exec cat";
  ASSERT_EQ(std::system((tmux + " new-session -d -x " + std::to_string(c.columns) + " -y 20 \"" +
                         command + "\"")
                            .c_str()),
            0);
  std::string screen;
  wait_until(
      [&] {
        screen = output_of(tmux + " capture-pane -p");
        return screen.find("EXIT=") != std::string::npos;
      },
      "the commands' end on the screen");
  // The waiting cat would keep the server running after the test, so it is ended before the
  // checks, which can leave early.
  std::system((tmux + " kill-server").c_str());
  std::vector<std::string> rows;
  // Splits at newlines. Without a newline at the end, find gives npos: substr then takes the rest,
  // and setting the position to the size ends the loop.
  for (size_t at = 0; at < screen.size();) {
    const size_t end = screen.find('\n', at);
    rows.push_back(screen.substr(at, end - at));
    at = end == std::string::npos ? screen.size() : end + 1;
  }
  // send's line, init's, then init's last words (over as many rows as they take).
  ASSERT_GE(rows.size(), 3u) << screen;
  EXPECT_NE(screen.find("\nEXIT=0\n"), std::string::npos) << screen;
  EXPECT_EQ(rows[2].substr(0, 8), "The chip") << screen;
  for (size_t i = 0; i < 2; ++i) {
    // The comparison is strict: a progress line has to leave at least the last column free.
    EXPECT_LT(columns_of(rows[i]), static_cast<size_t>(c.columns)) << screen;
  }
  if (c.send[0] == '^') {
    // The mark itself is not part of the text, hence one character less in the length and the
    // start at 1.
    EXPECT_EQ(rows[0].substr(0, c.send.size() - 1), c.send.substr(1)) << screen;
  } else {
    EXPECT_NE(rows[0].find(c.send), std::string::npos) << screen;
  }
  EXPECT_EQ(rows[1].substr(0, c.init.size()), c.init) << screen;
}

// The cut goes by columns, not bytes. At 30 columns the plain name of 19 columns is shortened to
// the 16 of "Mono-So...le.mp3", while the Asian name, 22 bytes but 16 columns, stays whole. At 40
// both names fit and the folders are shortened instead. At 20 only the percentage is expected, and
// the bar is first expected at 40. The texts stop inside the time because its last digit depends
// on the run.
INSTANTIATE_TEST_SUITE_P(
    Columns, TerminalWidth,
    ::testing::Values(
        WidthCase{"Ascii20", 20, kAsciiFolder, kAsciiName, "^100%", "Writing 100%"},
        WidthCase{"Cjk20", 20, kCjkFolder, kCjkName, "^100%", "Writing 100%"},
        WidthCase{"Ascii30", 30, kAsciiFolder, kAsciiName, "^Mono-So...le.mp3 100% in 0:0",
                  "Writing 100%"},
        WidthCase{"Cjk30", 30, kCjkFolder, kCjkName, "^" + std::string(kCjkName) + " 100% in 0:0",
                  "Writing 100%"},
        WidthCase{"Ascii40", 40, kAsciiFolder, kAsciiName,
                  "^/t...t/" + std::string(kAsciiName) + " 100% in 0:0",
                  "Writing | " + std::string(16, '#') + " | 100% "},
        WidthCase{"Cjk40", 40, kCjkFolder, kCjkName,
                  "^/tm...\xE3\x83\x80/" + std::string(kCjkName) + " 100% in 0:0",
                  "Writing | " + std::string(16, '#') + " | 100% "},
        WidthCase{"Ascii200", 200, kAsciiFolder, kAsciiName,
                  "/" + std::string(kAsciiFolder) + "/" + kAsciiName + "  20000/20000 bytes 100%  ",
                  "Writing | " + std::string(50, '#') + " | 100% "},
        WidthCase{"Cjk200", 200, kCjkFolder, kCjkName,
                  "/" + std::string(kCjkFolder) + "/" + kCjkName + "  20000/20000 bytes 100%  ",
                  "Writing | " + std::string(50, '#') + " | 100% "}),
    [](const auto& info) { return std::string(info.param.what); });

// On real ports the listing is the port diagnostic's, word for word, whatever the computer
// has (here, most likely, no port at all).
TEST(Process, PortsOnRealPortsListAsTheDiagnosticDoes) {
  // Both programs run at the same time, so each needs a directory of its own for its output files.
  TempDir cli_dir, tool_dir;
  const Process cli = start(cli_dir, {"ports"}, {"PCPORT_MACHINE=hw"});
  const Process tool = start(tool_dir, {}, {"PCPORT_MACHINE=hw"}, PCPORT_PORTS);
  const int cli_status = wait_for(cli), tool_status = wait_for(tool);
  // Whatever failure status the diagnostic gives, the command reports it as 2.
  EXPECT_EQ(cli_status, tool_status == 0 ? 0 : 2);
  EXPECT_EQ(read_file(cli.out_file), read_file(tool.out_file));
  std::string tool_err = read_file(tool.err_file);
  // Each program names itself in its messages, so the 12 characters of the tool's name are
  // exchanged before comparing. The search goes on from the same place, which ends because the new
  // text does not contain the old name.
  for (size_t at = 0; (at = tool_err.find("pcport_ports", at)) != std::string::npos;)
    tool_err.replace(at, 12, "museload-cli ports");
  EXPECT_EQ(read_file(cli.err_file), tool_err);
}

// A cold board keeps its set-up between programs: init in one, and the next plays the file.
TEST(Process, InitThenSendInTheNextProgramPlays) {
  TempDir dir;
  const std::string state = "PCPORT_BOARD_STATE=" + dir.file("board.state");
  write_file(dir.file("config"), "# made for the test\n20 01\n21 0a\n10 01\n10 00\n2a ff\n");
  const std::string a = song(20'000, 4), b = song(3'000, 5);
  write_file(dir.file("a.mp3"), a);
  write_file(dir.file("b.mp3"), b);
  // Both programs get the same board, and the state file is the link between them: the second
  // starts cold again and gets the set-up from there.
  const std::vector<std::string> board{"PCPORT_BOARD=0x378,cold", "PCPORT_PACE=virtual", state};
  const Process init = start(dir, {"init", "--port", "1", dir.file("config")}, board);
  ASSERT_EQ(wait_for(init), 0) << read_file(init.err_file);
  std::vector<std::string> env = board;
  env.push_back("PCPORT_CAPTURE=" + dir.file("capture"));
  // The output files are opened without being emptied, so a second child in the same directory
  // would write over the first one's text and could leave its tail behind.
  TempDir second;
  const Process send =
      start(second, {"send", "--port", "1", dir.file("a.mp3"), dir.file("b.mp3")}, env);
  EXPECT_EQ(wait_for(send), 0) << read_file(send.err_file);
  // A cold board that was not set up asks for no data, so both songs arriving whole shows that the
  // saved state was taken up.
  EXPECT_EQ(byte_difference(read_file(dir.file("capture")), a + b), "");
}

// At real-time pace send ends once the board has played what it took: the report says nothing
// is left in the buffer.
TEST(Process, SendAtRealTimePaceEndsOnceTheBoardHasPlayedTheFiles) {
  TempDir dir;
  write_file(dir.file("a.mp3"), song(3000, 3));  // no frames: 0.2 s at 128 kbit/s
  const Process p = start(dir, {"send", "--port", "1", dir.file("a.mp3")},
                          {"PCPORT_PACE=realtime", "PCPORT_REPORT=" + dir.file("report")});
  EXPECT_EQ(wait_for(p), 0) << read_file(p.err_file);
  const std::string report = read_file(dir.file("report"));
  EXPECT_EQ(report.substr(0, report.find('\n')), "bytes_received 3000");
  // A missing line would give -1 and fail as well, so this really requires the report to state an
  // empty buffer.
  EXPECT_EQ(field(report, "buffered"), 0) << report;
}

// A board whose chip was never set up asks for nothing: send says what to do, and waits on
// until Ctrl+C.
TEST(Process, SendToABoardThatAsksForNothingSaysSoAndWaits) {
  TempDir dir;
  write_file(dir.file("a.mp3"), song(5'000, 6));
  const Process p = start(dir, {"send", "--port", "1", dir.file("a.mp3")},
                          {"PCPORT_BOARD=0x378,cold", "PCPORT_PACE=realtime"});
  const std::string hint = "museload-cli send: " + dir.file("a.mp3") +
                           ": the board has asked for no data for 3 s: is its chip set up? "
                           "('museload-cli init CONFIG'); Ctrl+C stops\n";
  // The hint is due after three seconds without a request, and the child keeps running after it,
  // so its stderr is polled while it waits.
  const bool hinted = support::within_wall(
      std::chrono::minutes(1),
      [&] { return read_file(p.err_file).find(hint) != std::string::npos; },
      std::chrono::milliseconds(50));
  kill(p.pid, hinted ? SIGINT : SIGKILL);
  ASSERT_TRUE(hinted) << "the hint \"" << hint << "\"; stderr holds \"" << read_file(p.err_file)
                      << "\"";
  EXPECT_EQ(wait_for(p), 130);
  // Comparing the whole of stderr shows that the hint was given once and that stopping added
  // nothing to it.
  EXPECT_EQ(read_file(p.err_file), hint);
  const std::string out = read_file(p.out_file);
  EXPECT_NE(out.find(dir.file("a.mp3") + ": 0 of 5000 bytes sent\n"), std::string::npos) << out;
}

// One run of the program for its exit status. An argument "A" stands for the test's song, whose
// path is known only at run time. Where err is null only the general form of stderr is checked.
// Cases that name their members have to keep to the order of declaration.
struct StatusCase {
  const char* what;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> env = {};
  const char* out = nullptr;  // where stdout goes, when not to a file
  const char* err = nullptr;  // stderr, when known
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.what;
}

class ExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, FollowsTheConventions) {
  const StatusCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("a.mp3"), song(100, 1));
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(arg == "A" ? dir.file("a.mp3") : arg);
  std::vector<std::string> env = c.env;
  env.push_back("PCPORT_PACE=instant");
  // Without a device of its own the child gets -1, which sends its stdout to a file as usual.
  const int out = c.out ? open(c.out, O_WRONLY | O_CLOEXEC) : -1;
  const Process p = start(dir, args, env, MUSELOAD_CLI, out);
  if (out >= 0) close(out);
  EXPECT_EQ(wait_for(p), c.status);
  const std::string err = read_file(p.err_file);
  if (c.err) {
    EXPECT_EQ(err, c.err);
  }
  // A usage error or a refused machine says nothing on stdout first.
  if (c.status == 2) {
    EXPECT_EQ(read_file(p.out_file), "");
  }
  if (c.status == 0) {
    EXPECT_EQ(err, "");
  } else {
    // The 12 characters are the program's name, with which each error has to begin.
    EXPECT_EQ(err.substr(0, 12), "museload-cli") << err;
    // The first newline must also be the last character. Empty text would satisfy this comparison,
    // as both sides would be npos, but it already fails the one before.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

// Status 2 covers a command line or a machine setting that is refused, 1 a failure while doing
// what was asked, such as a missing song. Writing to /dev/full fails with "No space left on
// device", which shows that lost output is not taken for success. The setting PCPORT_BUFFER=none
// is tried with several commands, to check that each refuses it with the same status and no
// output.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    ::testing::Values(
        StatusCase{"Help", {"--help"}, 0}, StatusCase{"CommandHelp", {"send", "--help"}, 0},
        StatusCase{"Sent", {"send", "--port", "1", "A"}, 0}, StatusCase{"NoCommand", {}, 2},
        StatusCase{"UnknownCommand", {"bogus"}, 2},
        StatusCase{.what = "UnknownOptionBeforeTheCommand",
                   .args = {"--bogus"},
                   .status = 2,
                   .err = "museload-cli: --bogus is no option here: give a command first; see "
                          "'museload-cli --help'\n"},
        StatusCase{"UnknownOption", {"send", "--bogus", "A"}, 2},
        StatusCase{"MissingFileArgument", {"send", "--port", "1"}, 2},
        StatusCase{"BadPortCode", {"send", "--port", "16", "A"}, 2},
        StatusCase{"MissingFile", {"send", "--port", "1", "A", "nothere"}, 1},
        StatusCase{.what = "FullOutput",
                   .args = {"status", "--port", "1"},
                   .status = 1,
                   .out = "/dev/full",
                   .err = "museload-cli status: standard output: No space left on device\n"},
        StatusCase{.what = "FullOutputForHelp",
                   .args = {"--help"},
                   .status = 1,
                   .out = "/dev/full",
                   .err = "museload-cli: standard output: No space left on device\n"},
        StatusCase{.what = "RefusedMachineInSend",
                   .args = {"send", "--port", "1", "A"},
                   .status = 2,
                   .env = {"PCPORT_BUFFER=none"},
                   .err = "museload-cli send: PCPORT_BUFFER=\"none\" is not valid: expected a "
                          "number of bytes from 1 to 1048576\n"},
        StatusCase{.what = "PortBeforeTheCommand",
                   .args = {"--port", "1", "send", "A"},
                   .status = 2,
                   .err = "museload-cli: --port goes after the command's name, as in "
                          "'museload-cli send --port 1 FILE'; see 'museload-cli --help'\n"},
        StatusCase{.what = "RefusedMachineInLines",
                   .args = {"lines", "--port", "1"},
                   .status = 2,
                   .env = {"PCPORT_BUFFER=none"}},
        StatusCase{.what = "RefusedMachineInI2cDetect",
                   .args = {"i2c", "detect", "--port", "1", "-y"},
                   .status = 2,
                   .env = {"PCPORT_BUFFER=none"}},
        StatusCase{.what = "RefusedMachineInI2cGet",
                   .args = {"i2c", "get", "--port", "1", "-y", "0x43", "1"},
                   .status = 2,
                   .env = {"PCPORT_BUFFER=none"}},
        StatusCase{.what = "RefusedMachineInDetect",
                   .args = {"detect"},
                   .status = 2,
                   .env = {"PCPORT_BUFFER=none"}},
        StatusCase{.what = "RefusedMachineInPorts",
                   .args = {"ports"},
                   .status = 2,
                   .env = {"PCPORT_BUFFER=none"}},
        StatusCase{.what = "UnopenableCapture",
                   .args = {"status", "--port", "1"},
                   .status = 2,
                   .env = {"PCPORT_CAPTURE=/nonexistent/capture"},
                   .err = "museload-cli status: PCPORT_CAPTURE=\"/nonexistent/capture\": cannot "
                          "open the file for writing (No such file or directory); give a file in "
                          "a directory that exists and is writable\n"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace museload::cli::testing
