#include "shared.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "files.h"
#include "support/files.h"

namespace museload {
namespace {

using support::read_file;
using support::TempDir;
using support::write_file;

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { set_program_dir_for_tests(dir.path()); }
  void TearDown() override { set_program_dir_for_tests(""); }

  std::string ini() const { return dir.file("MUSELOAD.INI"); }
  size_t entries() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                             std::filesystem::directory_iterator()));
  }

  TempDir dir;
};

TEST_F(SettingsFile, LiesBesideTheProgram) {
  EXPECT_EQ(settings_file_name(), dir.path() + "/MUSELOAD.INI");
}

TEST_F(SettingsFile, SaveWritesOneLineByteForByte) {
  const std::pair<uint8_t, std::string> cases[] = {
      {0, " 0 \r\n"}, {1, " 1 \r\n"}, {17, " 17 \r\n"}, {255, " 255 \r\n"}};
  write_file(ini(), " 3 \r\nleft over from a longer file\r\n");
  for (const auto& [code, bytes] : cases) {
    PortCode = code;
    SaveSettings();
    EXPECT_EQ(read_file(ini()), bytes);
    EXPECT_EQ(entries(), 1u) << "nothing but the settings file is left";
  }
}

TEST_F(SettingsFile, LoadReadsTheFirstNumericField) {
  const std::pair<const char*, uint8_t> cases[] = {
      {" 17 \r\n", 17}, {"17", 17},    {"17,abc", 17}, {"  2 9\r\n", 2}, {" 5 \r\n", 5},
      {" 0 \r\n", 0},   {"255", 255},  {"300", 0},     {"-1", 0},        {"word", 0},
      {"", 0},          {"\r\n17", 0}, {"1x", 0},      {"+3", 3},        {"99999999999", 0},
  };
  for (const auto& [text, code] : cases) {
    write_file(ini(), text);
    PortCode = 42;
    LoadSettings();
    EXPECT_EQ(PortCode, code) << "file holding \"" << text << "\"";
  }
}

TEST_F(SettingsFile, LoadWithoutFileGivesNone) {
  PortCode = 42;
  LoadSettings();
  EXPECT_EQ(PortCode, 0);
}

TEST_F(SettingsFile, LoadDoesNotDependOnTheCurrentDirectory) {
  TempDir elsewhere;
  write_file(elsewhere.file("MUSELOAD.INI"), " 2 \r\n");
  write_file(ini(), " 17 \r\n");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());
  LoadSettings();
  std::filesystem::current_path(before);
  EXPECT_EQ(PortCode, 17);
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileWhole) {
  write_file(ini(), " 17 \r\n");
  // The file system refuses every byte, as a full disk would; root is refused too.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit none = saved;
  none.rlim_cur = 0;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  PortCode = 2;
  SaveSettings();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read_file(ini()), " 17 \r\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SettingsFile, SaveLeavesAnotherCopysNewFileAlone) {
  // What other copies of the program are writing at this moment, beside the settings file.
  for (const char* other : {".new", ".1.new"}) write_file(ini() + other, " 3 ");
  PortCode = 17;
  SaveSettings();
  EXPECT_EQ(read_file(ini()), " 17 \r\n");
  for (const char* other : {".new", ".1.new"}) EXPECT_EQ(read_file(ini() + other), " 3 ") << other;
}

TEST_F(SettingsFile, NameTakenByDirectoryIsLeftAlone) {
  std::filesystem::create_directory(ini());
  write_file(ini() + "/keep", "x");
  PortCode = 1;
  SaveSettings();
  EXPECT_TRUE(std::filesystem::is_directory(ini()));
  EXPECT_EQ(read_file(ini() + "/keep"), "x");
  EXPECT_EQ(entries(), 1u);
  LoadSettings();
  EXPECT_EQ(PortCode, 0);
}

// A settings file that is a pipe is no settings file: it is never opened, so the start cannot
// wait on it, and it counts as one that cannot be read. The test holds the pipe open for
// writing, with a line in it, so even an open that did happen would return.
TEST_F(SettingsFile, PipeInItsPlaceIsNeverReadAndGivesNone) {
  ASSERT_EQ(mkfifo(ini().c_str(), 0600), 0);
  const int pipe = ::open(ini().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  const std::string line = " 17 \r\n";
  ASSERT_EQ(::write(pipe, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  PortCode = 42;
  LoadSettings();
  EXPECT_EQ(PortCode, 0);
  char left[16];
  EXPECT_EQ(::read(pipe, left, sizeof left), static_cast<ssize_t>(line.size()))
      << "the pipe was read";
  ::close(pipe);
}

TEST_F(SettingsFile, MissingProgramDirectoryWritesNothing) {
  set_program_dir_for_tests(dir.file("gone"));
  PortCode = 1;
  SaveSettings();
  EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace museload
