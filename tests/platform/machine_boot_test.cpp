// The machine is chosen from the environment at the first platform call of a process, so these
// tests start a fresh copy of this program that makes a few calls and exits.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pcport/pcport.h"

// Checks how a process picks its simulated machine, by running this same test program again as a
// child with chosen PCPORT_ variables. The initializer of child_ran runs before main: in the child
// it makes a few platform calls, prints the results and exits, so no test runs there, while in the
// parent it returns false and the tests go ahead. Each test calls run(), which waits for the child
// to end and returns its exit code and output, then compares these and the files the child left in
// the test's own folder.
extern char** environ;

namespace pcport {
namespace {

// In the copy: the first call chooses the machine; a setting spoilt afterwards must not be
// read again. Prints what the calls returned.
const bool child_ran = [] {
  // Only run() sets this variable. Without the check the parent too would exit here, before its
  // first test.
  if (std::getenv("MACHINE_TEST_CHILD") == nullptr) return false;
  uint8_t first = port_read(0x379);
  const Machine* chosen = active;
  setenv("PCPORT_PACE", "no such pace", 1);
  port_write(0x278, 0x55);
  uint8_t second = port_read(0x278);
  uint8_t status = bios_printer_status(2);
  std::printf("%02X %02X %02X %s\n", first, second, status, active == chosen ? "same" : "other");
  // exit, unlike _exit, flushes the printf above, which is buffered when stdout is a file.
  std::exit(0);
}();

struct Child {
  // -1 when the child did not exit by itself, for example when a signal ended it.
  int exit_code;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BootChild : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("machine_boot_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A later process can get the same pid, so leftovers of an earlier run are cleared first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the copy with the PCPORT_ variables of this process removed and `variables` added.
  Child run(const std::vector<std::string>& variables) {
    std::vector<std::string> environment = {"MACHINE_TEST_CHILD=1"};
    for (char** v = environ; *v != nullptr; ++v) {
      if (std::string_view(*v).substr(0, 7) != "PCPORT_") environment.emplace_back(*v);
    }
    environment.insert(environment.end(), variables.begin(), variables.end());
    std::vector<char*> envp;
    // envp points into the strings of `environment`, so that vector must not change or go away
    // before the spawn.
    for (std::string& v : environment) envp.push_back(v.data());
    envp.push_back(nullptr);

    // Files, unlike pipes, cannot fill up and block the child, so the output can be read after
    // waitpid.
    auto out = dir_ / "stdout";
    auto err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char program[] = "/proc/self/exe";
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  std::filesystem::path dir_;
};

TEST_F(BootChild, FirstCallChoosesTheMachineOnceAndExitWritesTraceAndReport) {
  auto trace = dir_ / "trace.txt";
  auto report = dir_ / "report.txt";
  // The line written beforehand must survive, which shows that the trace is appended to the file.
  std::ofstream(trace) << "earlier line\n";
  Child child = run({"PCPORT_BOARD=none", "PCPORT_PACE=virtual", "PCPORT_TRACE=" + trace.string(),
                     "PCPORT_REPORT=" + report.string()});
  EXPECT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(child.out, "7F 55 08 same\n");
  EXPECT_EQ(child.err, "");
  EXPECT_EQ(slurp(trace), "earlier line\nR 0379 7F\nW 0278 55\nR 0278 55\nBS 2 08\n");
  EXPECT_EQ(slurp(report),
            "bytes_received 0\nframes 0\nsync_losses 0\noverruns 0\npartial_bytes 0\n"
            "bus_acked 0\nbus_not_acked 0\nrequest_drops 0\nbuffered 0\n");
}

TEST_F(BootChild, BadSettingStopsBeforeAnyPortAccess) {
  auto trace = dir_ / "trace.txt";
  Child child = run({"PCPORT_TRACE=" + trace.string(), "PCPORT_BUFFER=0"});
  EXPECT_EQ(child.exit_code, 2);
  EXPECT_EQ(child.out, "");
  EXPECT_EQ(child.err,
            "pcport: PCPORT_BUFFER=\"0\" is not valid: expected a number of bytes from 1 to "
            "1048576\n");
  // The refused setting must stop the process before the trace file is even created.
  EXPECT_FALSE(std::filesystem::exists(trace));
}

TEST_F(BootChild, TraceFileThatCannotBeOpenedStopsWithItsName) {
  // The folder "missing" is never created, so opening a file in it fails.
  auto trace = dir_ / "missing" / "trace.txt";
  Child child = run({"PCPORT_TRACE=" + trace.string()});
  EXPECT_EQ(child.exit_code, 2);
  EXPECT_EQ(child.out, "");
  EXPECT_NE(child.err.find("PCPORT_TRACE=\"" + trace.string() + "\": cannot open"),
            std::string::npos)
      << child.err;
}

}  // namespace
}  // namespace pcport
