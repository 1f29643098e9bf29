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

// Bounds of the waits besides the runs': a boot under software emulation takes about 8 s, and
// after the last run the kernel's lines and the power-off a second.
constexpr auto kBootLimit = 90s;
constexpr auto kEndLimit = 60s;
constexpr auto kFetchLimit = 600s;  // a kernel package of some 100 MB from the archive
constexpr auto kPackLimit = 300s;

std::string in_seconds(std::chrono::seconds limit) {
  return std::to_string(limit.count()) + " s";
}

// The folder of the kernel and its modules, or empty with `problem` set: to the script's one
// line when the machine cannot give it the kernel.
std::string fetch_kernel(std::string& problem) {
  std::string output;
  const int status = run({GUEST_SOURCE "/fetch_kernel.sh"}, kFetchLimit, &output);
  output.erase(output.find_last_not_of('\n') + 1);
  const std::string last = output.substr(output.find_last_of('\n') + 1);  // apt talks before it
  if (status == 0) return last;
  if (status == 77) {
    problem = last;
  } else if (status == Child::kOverdue) {
    problem = "fetching the kernel did not end within " + in_seconds(kFetchLimit) + ":\n" + output;
  } else {
    problem = "could not fetch the kernel:\n" + output;
  }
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
  const int status = run(command, kPackLimit, &output);
  if (status == 0) return true;
  problem = status == Child::kOverdue
                ? "packing the guest's files did not end within " + in_seconds(kPackLimit) + ":\n"
                : "could not pack the guest's files:\n";
  problem += output;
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

// Follows the guest through its boot and each run in turn, printing what each run took; the
// problem when one did not come, naming it.
std::string follow(Child& qemu, const Boot& boot) {
  using Clock = std::chrono::steady_clock;
  if (!qemu.wait_for("guest: up", kBootLimit)) {
    return "the guest did not come up within " + in_seconds(kBootLimit);
  }
  for (size_t i = 0; i < boot.runs.size(); ++i) {
    const Stage& stage = boot.runs[i];
    const std::string run = "guest: run " + std::to_string(i + 1) + " ";
    const std::string named = "run " + std::to_string(i + 1) + " (" + stage.name + ")";
    const auto began = Clock::now();
    if (!qemu.wait_for(run + "exit ", stage.limit)) {
      if (Clock::now() - began < stage.limit) return "the guest ended during " + named;
      const bool set_up = qemu.output().find(run + "begins") != std::string::npos;
      return named + " did not end within " + in_seconds(stage.limit) + ": its " +
             (set_up ? "command" : "setup") + " hung";
    }
    const std::chrono::duration<double> took = Clock::now() - began;
    std::printf("%s took %.1f s of its %s\n", named.c_str(), took.count(),
                in_seconds(stage.limit).c_str());
    std::fflush(stdout);  // there even when ctest's time-out ends the test
  }
  if (!qemu.wait_for("guest: done", kEndLimit)) {
    return "the guest did not end within " + in_seconds(kEndLimit) + " of its last run";
  }
  return {};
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
  booted.problem = follow(qemu, boot);
  // A guest that hung is killed at once.
  const int status = qemu.wait_exit(booted.problem.empty() ? kEndLimit : 0s);
  booted.console = qemu.output();
  std::ofstream(boot.work / "console.log") << booted.console;
  if (booted.problem.empty() && status == Child::kOverdue) {
    booted.problem = "QEMU did not end within " + in_seconds(kEndLimit) + " of the power-off";
  } else if (booted.problem.empty() && status != 0) {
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
