// Run in a process of its own: no binding may succeed before these tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "binding.h"
#include "download.h"
#include "files.h"
#include "settings_file.h"
#include "support/files.h"

namespace museload {
namespace {

using support::TempDir;

// Looks for a row that holds an address. The tests call it after a failed binding to check that
// the failure left no row of the table filled.
bool all_rows_empty() {
  for (const BindingRow& row : binding_table())
    if (row.address != nullptr) return false;
  return true;
}

// Stands in for the main window: it records the bar fractions and the button states in the order
// DownloadFile sets them, and drops the texts. closing() stays false and wait_for_input() returns
// at once, so neither ends or delays a transfer.
struct Window : DownloadWindow {
  std::string path;
  std::vector<float> bars;
  std::vector<bool> button;
  std::string file_name() const override { return "song.mp3"; }
  std::string file_path() const override { return path; }
  void set_file_info(const std::string&) override {}
  void set_status(const std::string&, bool) override {}
  void update_bar(float fraction) override { bars.push_back(fraction); }
  void set_file_button_enabled(bool enabled) override { button.push_back(enabled); }
  uint16_t cancel_window() const override { return 1; }
  bool closing() const override { return false; }
  void wait_for_input(std::chrono::milliseconds) override {}
};

class Unbound : public ::testing::Test {
 protected:
  // Points the lookup beside the program at an empty directory, so there is no library to find
  // there.
  void SetUp() override { set_program_dir_for_tests(empty.path()); }
  void TearDown() override { set_program_dir_for_tests(""); }
  TempDir empty;
};

TEST_F(Unbound, MissingPinweaveIsNamedAtTheCall) {
  // The second round checks that a first failure is not taken for a finished binding: the same
  // call must fail again with the same text.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      bound::SetPrinterAddress_(1);
      FAIL() << "bound without a library";
    } catch (const BindError& e) {
      const std::string text = e.what();
      // With position 0, rfind can match only at the very start, so this is a prefix test.
      EXPECT_EQ(text.rfind("libpinweave.so.1: cannot be loaded: ", 0), 0u) << text;
      EXPECT_NE(text.find(empty.path() + "/libpinweave.so.1"), std::string::npos) << text;
    }
    EXPECT_TRUE(all_rows_empty());
  }
  EXPECT_THROW(bound::ReadStatus_(), BindError);
}

TEST_F(Unbound, ProgramDirectoryIsShownOnOneLineWithItsControlCharactersEscaped) {
  const std::string dir = empty.file("two\nlines\x1b[2J");
  std::filesystem::create_directory(dir);
  set_program_dir_for_tests(dir);
  try {
    bound::SetPrinterAddress_(1);
    FAIL() << "bound without a library";
  } catch (const BindError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(empty.file("two\\nlines\\x1b[2J/libpinweave.so.1")), std::string::npos)
        << text;
    // The condition c > 0 passes over bytes that are negative where char is signed, so non-ASCII
    // bytes in a path do not count as control characters.
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char c) { return c > 0 && c < ' '; }))
        << text;
  }
  EXPECT_TRUE(all_rows_empty());
}

// The look for the board before the first byte is the first call that needs PINWEAVE.
TEST_F(Unbound, DownloadWithoutPinweaveEndsCleanlyAndReports) {
  const std::string song = empty.file("song.mp3");
  support::write_file(song, std::string(300, 'x'));
  PortCode = 1;
  Window window;
  window.path = song;
  try {
    DownloadFile(window);
    FAIL() << "PINWEAVE is not beside the program";
  } catch (const BindError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("libpinweave.so.1: cannot be loaded: ", 0), 0u)
        << e.what();
  }
  // Although the exception leaves DownloadFile, the bar must still end full and the file button
  // must be enabled again, or the window would stay locked after the error.
  EXPECT_EQ(window.bars, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(window.button, (std::vector<bool>{false, true}));
  EXPECT_TRUE(all_rows_empty());
}

}  // namespace
}  // namespace museload
