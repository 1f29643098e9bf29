#include "guest_boot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "child.h"

namespace guest {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Bounds of the waits, far above what a guest under software emulation takes (a boot in
// about 8 s, a scenario in a minute or two), so only a hung guest meets them.
constexpr auto kBootLimit = 180s;
constexpr auto kScenarioLimit = 800s;

// The folder of the kernel and its modules, or empty with `problem` set: to the script's one
// line when the machine cannot give it the kernel.
std::string fetch_kernel(std::string& problem) {
  std::string output;
  const int status = run({GUEST_SOURCE "/fetch_kernel.sh"}, 600s, &output);
  output.erase(output.find_last_not_of('\n') + 1);
  const std::string last = output.substr(output.find_last_of('\n') + 1);  // apt talks before it
  if (status == 0) return last;
  problem = status == 77 ? last : "could not fetch the kernel:\n" + output;
  return {};
}

bool pack(const Boot& boot, const std::string& kernel, std::string& problem) {
  std::vector<std::string> command = {GUEST_SOURCE "/make_initramfs.sh",
                                      boot.work / "initrd.gz",
                                      kernel,
                                      GUEST_SOURCE "/init",
                                      boot.work / "scenario",
                                      boot.work / "data"};
  command.insert(command.end(), boot.programs.begin(), boot.programs.end());
  if (!boot.libraries.empty()) {
    command.push_back("--");
    command.insert(command.end(), boot.libraries.begin(), boot.libraries.end());
  }
  std::string output;
  if (run(command, 300s, &output) == 0) return true;
  problem = "could not pack the guest's files:\n" + output;
  return false;
}

// Software emulation: KVM hangs this kernel right after its decompressor on machines like
// ours, and software emulation boots it in under ten seconds.
std::vector<std::string> qemu_command(const Boot& boot, const std::string& kernel) {
  // clang-format off
  std::vector<std::string> command = {
      QEMU, "-accel", "tcg", "-m", "512M", "-smp", "1", "-nographic", "-no-reboot",
      "-nic", "none", "-kernel", kernel + "/vmlinuz", "-initrd", boot.work / "initrd.gz",
      "-append", "console=ttyS0 loglevel=1 panic=-1"};
  // clang-format on
  command.insert(command.end(), boot.qemu.begin(), boot.qemu.end());
  return command;
}

}  // namespace

std::string quoted(const std::string& text) {
  if (text.find('\'') != std::string::npos) throw std::logic_error("a ' in " + text);
  return "'" + text + "'";
}

std::map<int, Printed> read_console(const std::string& console) {
  std::map<int, Printed> printed;
  std::istringstream lines(console);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int number = 0;
    int used = 0;
    char what[8] = {};
    if (std::sscanf(line.c_str(), "guest: run %d %7s%n", &number, what, &used) < 2) continue;
    std::string rest = line.substr(std::min(line.size(), static_cast<size_t>(used) + 1));
    if (std::string(what) == "out") printed[number].out.push_back(rest);
    if (std::string(what) == "err") printed[number].err += rest + "\n";
    if (std::string(what) == "exit") printed[number].status = std::stoi(rest);
  }
  return printed;
}

void require_booted(const std::string& problem) {
  static bool told = false;
  if (problem.empty()) return;
  if (problem.rfind(kUnmet, 0) == 0) GTEST_SKIP() << problem;
  if (told) GTEST_FAIL() << "the guest did not run (see the first case)";
  told = true;
  GTEST_FAIL() << problem;
}

Booted boot(const Boot& boot) {
  Booted booted;
  std::string kernel = fetch_kernel(booted.problem);
  if (kernel.empty() || !pack(boot, kernel, booted.problem)) return booted;

  Child qemu(qemu_command(boot, kernel));
  bool up = qemu.wait_for("guest: up", kBootLimit);
  bool done = up && qemu.wait_for("guest: done", kScenarioLimit);
  int status = qemu.wait_exit(kScenarioLimit + 30s);
  booted.console = qemu.output();
  std::ofstream(boot.work / "console.log") << booted.console;
  if (!up) {
    booted.problem = "the guest did not come up";
  } else if (!done) {
    booted.problem = "the guest did not finish its scenario";
  } else if (status != 0) {
    booted.problem = "QEMU ended with status " + std::to_string(status);
  }
  if (!booted.problem.empty()) {
    booted.problem += "; console:\n" + booted.console;
    return booted;
  }
  booted.printed = read_console(booted.console);
  return booted;
}

}  // namespace guest
