// Stop signals against every wait of a run of `send`: an output whose reader stopped reading,
// the board's play-out at exit, the first moments of the program, a signal its parent set to
// be ignored, a terminal that is closed. Each ends the run with its exit status, and the
// board's state and the report are saved whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/song.h"

namespace museload::cli::testing {
namespace {

using support::read_file;
using support::write_file;

// The value of a "name value" line of the report, or -1.
long long field(const std::string& report, const std::string& name) {
  const size_t at = ("\n" + report).find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::stoll(report.substr(at + name.size() + 1));
}

size_t size_of(const std::string& path) {
  std::error_code none;
  const auto size = std::filesystem::file_size(path, none);
  return none ? 0 : static_cast<size_t>(size);
}

// Bytes waiting in the pipe that `reader` reads.
int pending(int reader) {
  int bytes = 0;
  return ::ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : 0;
}

// Whether a thread of `pid` waits to write to a pipe (in the write itself, or polling for
// room), as the kernel names where each thread sleeps.
bool waits_to_write(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code none;
  for (const auto& task : std::filesystem::directory_iterator(tasks, none)) {
    const std::string where = read_file(task.path().string() + "/wchan");
    if (where.find("pipe_write") != std::string::npos || where.find("poll") != std::string::npos)
      return true;
  }
  return false;
}

class StopSignals : public ::testing::Test {
 protected:
  std::vector<std::string> settings(const std::vector<std::string>& more) const {
    // The first of two settings of one name counts: `more` may name the report elsewhere.
    std::vector<std::string> all = more;
    all.insert(all.end(), {"PCPORT_REPORT=" + report_, "PCPORT_BOARD_STATE=" + state_});
    return support::environment_with(all);
  }
  std::vector<std::string> send(const std::vector<std::string>& before = {}) const {
    std::vector<std::string> argv = before;
    argv.insert(argv.end(), {MUSELOAD_CLI, "send", "--port", "1", song_});
    return argv;
  }
  void expect_saved_whole() const {
    EXPECT_EQ(field(read_file(report_), "buffered") >= 0, true) << read_file(report_);
    EXPECT_EQ(read_file(state_).substr(0, 21), "pcport board state 1\n");
  }
  std::string err() const { return read_file(dir_.file("err")); }

  const support::TempDir dir_;
  const std::string song_ = dir_.file("song.mp3");
  const std::string report_ = dir_.file("report.txt");
  const std::string state_ = dir_.file("board.state");
  const std::string capture_ = dir_.file("capture.mp3");
};

// An output whose reader has stopped reading keeps its writer waiting; a stop signal ends the
// wait as a failed write that names the file, and the run ends with 128 + the signal.
TEST_F(StopSignals, EndTheWaitOfAnOutputWhoseReaderStoppedReading) {
  write_file(song_, support::song_bytes(1'000'000));
  const struct {
    const char* variable;
    bool filled_first;  // written at the end only: the pipe is full before the run begins
    std::string told;
  } cases[] = {
      {"PCPORT_CAPTURE", false,
       "pcport: PCPORT_CAPTURE: writing the capture file \"@\" failed (a stop signal ended the "
       "wait for its reader); the capture stops here: keep its reader reading, or name another "
       "file\n"},
      {"PCPORT_TRACE", false,
       "pcport: PCPORT_TRACE=\"@\": writing the trace file failed (a stop signal ended the wait "
       "for its reader); the trace stops here: keep its reader reading, or name another file\n"},
      {"PCPORT_REPORT", true,
       "pcport: PCPORT_REPORT=\"@\": the report is incomplete (a stop signal ended the wait for "
       "its reader)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const std::string pipe = dir_.file(std::string(c.variable) + ".pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    if (c.filled_first) {
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      const std::string block(4096, 'x');
      while (::write(writer, block.data(), block.size()) > 0) {
      }
      ::close(writer);
    }
    std::vector<std::string> env = {"PCPORT_PACE=instant", std::string(c.variable) + "=" + pipe};
    // The report is the pipe here: the state alone is left to be saved.
    if (std::string(c.variable) == "PCPORT_REPORT") {
      env.push_back("PCPORT_CAPTURE=" + capture_);
    }
    support::Process run(send(), settings(env), dir_.file("out"), dir_.file("err"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(support::eventually([&] {
      return pending(reader) >= 16'000 && waits_to_write(run.pid());
    })) << "the pipe never filled";
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 128 + SIGTERM) << err();
    std::string told = c.told;
    told.replace(told.find('@'), 1, pipe);
    EXPECT_NE(err().find(told), std::string::npos) << err();
    EXPECT_EQ(read_file(state_).substr(0, 21), "pcport board state 1\n");
    if (!c.filled_first) {
      EXPECT_GE(field(read_file(report_), "bytes_received"), 0);
    }
    ::close(reader);
    std::filesystem::remove(pipe);
  }
}

// At real-time pace the board plays on after the last byte, and the program waits for it at
// exit. A stop signal, while the bytes go or during that wait, cuts it: the report shows what
// the board still held.
TEST_F(StopSignals, CutTheBoardsPlayOut) {
  const struct {
    const char* what;
    size_t song;
    size_t captured;  // when the signal comes
    int signal;
  } cases[] = {
      {"Ctrl+C while the bytes go", 1'000'000, 100'000, SIGINT},
      {"SIGTERM once all is sent", 40'000, 40'000, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(capture_);
    write_file(song_, support::song_bytes(c.song));
    support::Process run(
        send(),
        settings({"PCPORT_PACE=realtime", "PCPORT_BUFFER=65536", "PCPORT_CAPTURE=" + capture_}),
        dir_.file("out"), dir_.file("err"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(support::eventually([&] { return size_of(capture_) >= c.captured; }))
        << read_file(dir_.file("err"));
    run.signal(c.signal);
    EXPECT_EQ(run.wait(), 128 + c.signal) << err();
    EXPECT_GT(field(read_file(report_), "buffered"), 0) << read_file(report_);
    expect_saved_whole();
  }
}

// A stop signal in the first moments of the program, before or while its machine starts,
// ends it as one later does: with 128 + the signal, the files of the platform whole, or, when
// the machine had not started yet, as they were.
TEST_F(StopSignals, InTheFirstMomentsEndTheRunWithItsFilesWhole) {
  write_file(song_, support::song_bytes(100'000));
  for (int delay_us = 0; delay_us <= 8000; delay_us += 500) {
    SCOPED_TRACE("after " + std::to_string(delay_us) + " us");
    write_file(capture_, "earlier capture");
    std::filesystem::remove(report_);
    support::Process run(send(), settings({"PCPORT_PACE=realtime", "PCPORT_CAPTURE=" + capture_}),
                         dir_.file("out"), dir_.file("err"));
    ASSERT_TRUE(run.started());
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 128 + SIGTERM) << err();
    if (read_file(capture_) != "earlier capture") {
      EXPECT_GE(field(read_file(report_), "buffered"), 0) << "the capture was emptied";
    }
  }
}

// A signal the program was started with ignored (nohup; a script's background job, whose
// shell ignores Ctrl+C) stays ignored: the run goes on, and another signal still stops it.
TEST_F(StopSignals, IgnoredAtStartStayIgnored) {
  write_file(song_, support::song_bytes(400'000));
  const struct {
    const char* what;
    std::vector<std::string> before;
    int ignored;
  } cases[] = {
      {"nohup", {"/usr/bin/nohup"}, SIGHUP},
      {"a background job", {"/bin/sh", "-c", "trap '' INT && exec \"$@\"", "sh"}, SIGINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(capture_);
    support::Process run(send(c.before),
                         settings({"PCPORT_PACE=realtime", "PCPORT_CAPTURE=" + capture_}),
                         dir_.file("out"), dir_.file("err"));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(support::eventually([&] { return size_of(capture_) > 1000; }));
    run.signal(c.ignored);
    const size_t then = size_of(capture_);
    EXPECT_TRUE(support::eventually([&] { return size_of(capture_) > then + 20'000; }))
        << "the run ended on the ignored signal: " << err();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 128 + SIGTERM) << err();
    expect_saved_whole();
  }
}

// A closed terminal hangs up the program: SIGHUP, whose status is 129, though its writes to
// the terminal fail too.
TEST_F(StopSignals, ClosedTerminalEndsTheRunWithTheHangUpsStatus) {
  write_file(song_, support::song_bytes(400'000));
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string side = ::ptsname(terminal);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened after setsid(), the terminal becomes the program's own: closing it hangs it up.
  posix_spawn_file_actions_addopen(&actions, 0, side.c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_addopen(&actions, 2, dir_.file("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> args = send(),
                           env = settings({"PCPORT_PACE=realtime", "PCPORT_CAPTURE=" + capture_});
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ASSERT_TRUE(support::eventually([&] { return size_of(capture_) > 1000; }));
  ::close(terminal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), 128 + SIGHUP)
      << err();
  expect_saved_whole();
}

}  // namespace
}  // namespace museload::cli::testing
