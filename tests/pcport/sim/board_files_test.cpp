// A file written whole at the end (the board's state, the report) whose new file cannot be
// made beside the old one: the failure is told once, naming the file, the old file stays as
// it was, and the program that meant to end well ends with status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pcport/sim.h"
#include "support/files.h"
#include "support/machine.h"

namespace {

class WholeFileUnwritten : public testing::Test {
 protected:
  void TearDown() override { pcport::sim::reset(support::instant_machine(0)); }

  // A program on `settings` ends well after a folder took the name of the new file of
  // `path_`: it tells `told` alone and ends with status 2, and `path_` stays as it was.
  void expect_told(const pcport::Settings& settings, const std::string& told) {
    const std::string before = support::read_file(path_);
    EXPECT_EXIT(
        {
          pcport::sim::reset(settings);
          std::filesystem::create_directory(path_ + "." + std::to_string(::getpid()) + ".new");
          std::exit(0);
        },
        testing::ExitedWithCode(2), testing::Eq("pcport: " + told + "\n"));
    EXPECT_EQ(support::read_file(path_), before);
  }

  support::TempDir dir_;
  const std::string path_ = dir_.file("old");
};

TEST_F(WholeFileUnwritten, BoardStateIsToldAndTheSavedOneStays) {
  pcport::Settings settings = support::instant_machine();
  settings.sim.board_state = path_;
  pcport::sim::reset(settings);
  pcport::sim::reset(support::instant_machine(0));  // the board saves its state
  ASSERT_NE(support::read_file(path_), "");
  expect_told(settings, "PCPORT_BOARD_STATE=\"" + path_ +
                            "\": the board's state could not be saved (File exists); the "
                            "file there is as it was");
}

TEST_F(WholeFileUnwritten, ReportIsToldAndTheEarlierOneStays) {
  support::write_file(path_, "bytes_received 7\n");
  pcport::Settings settings = support::instant_machine();
  settings.report = path_;
  expect_told(settings, "PCPORT_REPORT=\"" + path_ +
                            "\": the report could not be written (File exists); the file "
                            "there is as it was");
}

}  // namespace
