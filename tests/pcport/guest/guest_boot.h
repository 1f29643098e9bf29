// One boot of Debian's kernel under QEMU that runs a scenario, as the guest tests share it:
// the kernel fetched into the cache, the guest's files packed, what each run printed read
// back from the console.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace guest {

// What one run of the scenario printed, from the console.
struct Printed {
  int status = -1;
  std::vector<std::string> out;
  std::string err;
};

// A shell word of the scenario: `text` in single quotes, which it must not hold.
std::string quoted(const std::string& text);

// The runs' lines on the console: "guest: run 3 out LINE", "guest: run 3 err LINE",
// "guest: run 3 exit 2".
std::map<int, Printed> read_console(const std::string& console);

// A run of the scenario as the host waits for it: its name, and how long it may take on the
// host's clock, the root setup before it included.
struct Stage {
  std::string name;
  std::chrono::seconds limit;
};

struct Boot {
  std::filesystem::path work;              // holds `scenario` and `data/`; the boot's files go here
  std::vector<Stage> runs = {};            // the scenario's runs, in their order
  std::vector<std::string> programs = {};  // into /opt/bin, with the libraries they link
  std::vector<std::string> libraries = {};  // loaded at run time: at their own paths, with theirs
  std::vector<std::string> qemu = {};       // the emulator's options besides the boot's own
};

struct Booted {
  std::string problem;  // why the guest could not run the scenario; empty when it did
  std::string console;
  std::map<int, Printed> printed;
};

// How a problem that is something this machine lacks begins (no archive for the kernel).
constexpr char kUnmet[] = "fetch_kernel: needs ";

// Fails the running test when the guest did not run its scenario (`problem` is not empty):
// the first such test with the reason, every later one pointing to it; skips it, saying why,
// when the problem is something this machine lacks.
void require_booted(const std::string& problem);

// Boots the guest and waits until it has run the scenario and powered off, each run within its
// own limit, so that a hung guest is killed at once and its problem names the run that hung
// and whether in its setup or its command; the console is kept in work/console.log.
Booted boot(const Boot& boot);

}  // namespace guest
