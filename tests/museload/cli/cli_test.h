// The command line run inside the test process, on a simulated board the test builds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "binding.h"
#include "bustap.h"
#include "cli.h"
#include "files.h"
#include "pcport/sim.h"
#include "pinweave.h"
#include "support/files.h"

namespace museload::cli::testing {

using support::read_file;
using support::TempDir;
using support::write_file;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The commands' waits on the board run on the board's own clock, so that they take no time
// at virtual pace (a test that waits at instant pace, whose clock stands, would never end).
inline int64_t board_clock_us() {
  return static_cast<int64_t>(pcport::sim::now_us());
}

// `columns`: on a terminal, its width.
inline Outcome run_cli(std::vector<std::string> args, const std::string& input = "",
                       bool terminal = false, int columns = 80) {
  args.insert(args.begin(), "museload-cli");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  std::istringstream in(input);
  Io io{out, err, in, terminal, [columns] { return columns; }};
  io.clock_us = board_clock_us;
  const int status = run(static_cast<int>(argv.size()), argv.data(), io);
  return {status, out.str(), err.str()};
}

// A board on LPT1 at virtual pace by default; MUSELOAD.INI is looked for in `home`.
class CliTest : public ::testing::Test {
 public:
  void SetUp() override {
    settings.sim.pace = pcport::Pace::virtual_clock;
    // The engine binds PINWEAVE from beside the test program, as the programs do.
    set_program_dir_for_tests("");
    museload::bound::SetPrinterAddress_(1);
    start_board();
    set_program_dir_for_tests(home.path());
  }
  void TearDown() override {
    set_program_dir_for_tests("");
    ::SetPrinterAddress_(1);
    SetDelay_(1);
  }

  void start_board() { pcport::sim::reset(settings); }
  std::string captured() {
    pcport::sim::flush_capture();
    return read_file(settings.sim.capture);
  }

  TempDir home;  // the program's own folder
  TempDir work;
  pcport::Settings settings;
};

}  // namespace museload::cli::testing
