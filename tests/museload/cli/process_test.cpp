// The program itself, as a shell starts it: exit statuses and Ctrl+C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/wait.h"

extern char** environ;

namespace museload::cli::testing {
namespace {

using support::byte_difference;
using support::read_file;
using support::TempDir;
using support::write_file;

struct Process {
  pid_t pid;
  std::string out_file, err_file;
};

// Starts `program` with `args`, the environment plus `env`, its output into files of `dir`.
Process start(const TempDir& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const char* program = MUSELOAD_CLI) {
  Process p{0, dir.file("stdout"), dir.file("stderr")};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, p.out_file.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, p.err_file.c_str(), O_WRONLY | O_CREAT, 0644);
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings(env);
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  EXPECT_EQ(posix_spawn(&p.pid, program, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

int wait_for(const Process& p) {
  int status = 0;
  EXPECT_EQ(waitpid(p.pid, &status, 0), p.pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  return WEXITSTATUS(status);
}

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
  const bool inside_b = support::within_wall(
      std::chrono::minutes(1),
      [&] { return std::filesystem::file_size(dir.file("capture"), none) + 1 > a.size() + 1; },
      std::chrono::milliseconds(10));
  kill(p.pid, inside_b ? SIGINT : SIGKILL);
  ASSERT_TRUE(inside_b) << "the board to take a byte of b.mp3; " << read_file(p.err_file);
  EXPECT_EQ(wait_for(p), 130);
  const std::string captured = read_file(dir.file("capture"));
  ASSERT_GT(captured.size(), a.size());
  ASSERT_LT(captured.size(), a.size() + b.size());
  EXPECT_EQ(byte_difference(captured, (a + b).substr(0, captured.size())), "");
  const std::string out = read_file(p.out_file);
  const std::string told = out.substr(out.find("Stopped by Ctrl+C:\n"));
  EXPECT_EQ(told, "Stopped by Ctrl+C:\n  " + dir.file("a.mp3") + ": all 3000 bytes sent\n  " +
                      dir.file("b.mp3") + ": " + std::to_string(captured.size() - a.size()) +
                      " of 2000000 bytes sent\n  " + dir.file("c.mp3") + ": not sent\n");
  EXPECT_EQ(read_file(p.err_file), "");
}

// On real ports the listing is the port diagnostic's, word for word, whatever the computer
// has (here, most likely, no port at all).
TEST(Process, PortsOnRealPortsListAsTheDiagnosticDoes) {
  TempDir cli_dir, tool_dir;
  const Process cli = start(cli_dir, {"ports"}, {"PCPORT_MACHINE=hw"});
  const Process tool = start(tool_dir, {}, {"PCPORT_MACHINE=hw"}, PCPORT_PORTS);
  const int cli_status = wait_for(cli), tool_status = wait_for(tool);
  EXPECT_EQ(cli_status, tool_status == 0 ? 0 : 1);
  EXPECT_EQ(read_file(cli.out_file), read_file(tool.out_file));
  std::string tool_err = read_file(tool.err_file);
  for (size_t at = 0; (at = tool_err.find("pcport_ports: ", at)) != std::string::npos;)
    tool_err.replace(at, 14, "museload-cli ports: ");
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
  const std::vector<std::string> board{"PCPORT_BOARD=0x378,cold", "PCPORT_PACE=virtual", state};
  const Process init = start(dir, {"init", "--port", "1", dir.file("config")}, board);
  ASSERT_EQ(wait_for(init), 0) << read_file(init.err_file);
  std::vector<std::string> env = board;
  env.push_back("PCPORT_CAPTURE=" + dir.file("capture"));
  TempDir second;
  const Process send =
      start(second, {"send", "--port", "1", dir.file("a.mp3"), dir.file("b.mp3")}, env);
  EXPECT_EQ(wait_for(send), 0) << read_file(send.err_file);
  EXPECT_EQ(byte_difference(read_file(dir.file("capture")), a + b), "");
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
  const bool hinted = support::within_wall(
      std::chrono::minutes(1),
      [&] { return read_file(p.err_file).find(hint) != std::string::npos; },
      std::chrono::milliseconds(50));
  kill(p.pid, hinted ? SIGINT : SIGKILL);
  ASSERT_TRUE(hinted) << "the hint \"" << hint << "\"; stderr holds \"" << read_file(p.err_file)
                      << "\"";
  EXPECT_EQ(wait_for(p), 130);
  EXPECT_EQ(read_file(p.err_file), hint);
  const std::string out = read_file(p.out_file);
  EXPECT_NE(out.find(dir.file("a.mp3") + ": 0 of 5000 bytes sent\n"), std::string::npos) << out;
}

struct StatusCase {
  const char* what;
  std::vector<std::string> args;
  int status;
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
  const Process p = start(dir, args, {"PCPORT_PACE=instant"});
  EXPECT_EQ(wait_for(p), c.status);
  const std::string err = read_file(p.err_file);
  if (c.status == 0) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_EQ(err.substr(0, 12), "museload-cli") << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    ::testing::Values(StatusCase{"Help", {"--help"}, 0},
                      StatusCase{"CommandHelp", {"send", "--help"}, 0},
                      StatusCase{"Sent", {"send", "--port", "1", "A"}, 0},
                      StatusCase{"NoCommand", {}, 2}, StatusCase{"UnknownCommand", {"bogus"}, 2},
                      StatusCase{"UnknownOption", {"send", "--bogus", "A"}, 2},
                      StatusCase{"MissingFileArgument", {"send", "--port", "1"}, 2},
                      StatusCase{"BadPortCode", {"send", "--port", "16", "A"}, 2},
                      StatusCase{"MissingFile", {"send", "--port", "1", "A", "nothere"}, 1}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace museload::cli::testing
