/*
 * Checks the file helpers against real files in temporary folders: lengths, reads at a position,
 * the program's folder and the change of directory. The read tests write known bytes and compare
 * each result with the same slice of the string they came from. The program folder and the current
 * directory belong to the whole process, so the tests that change them put them back.
 */
#include "files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "support/files.h"

namespace museload {
namespace {

using support::TempDir;
using support::write_file;

// The i / 256 term makes neighbouring runs of 256 bytes differ: byte 0 is 0, but byte 256 is 1792
// + 1, which is 1 in a byte.
std::string pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  return bytes;
}

TEST(FileLength, FailsForMissingFileAndDirectory) {
  TempDir dir;
  EXPECT_FALSE(file_length(dir.file("missing.mp3")));
  EXPECT_FALSE(file_length(dir.path()));
}

TEST(FileLength, CountsBytesBeyondFourGiB) {
  TempDir dir;
  write_file(dir.file("empty"), "");
  EXPECT_EQ(file_length(dir.file("empty")), 0);
  write_file(dir.file("small"), pattern(300));
  EXPECT_EQ(file_length(dir.file("small")), 300);
  // A sparse file: its length is set, no data is written.
  const int64_t big = (int64_t{5} << 30) + 3;
  write_file(dir.file("big"), "");
  ASSERT_EQ(truncate(dir.file("big").c_str(), big), 0);
  // Cut to 32 bits, this length would come out as 1 GiB + 3.
  EXPECT_EQ(file_length(dir.file("big")), big);
}

TEST(RawFile, ReadsAtOneBasedPositionsWithEndOfFileFlag) {
  TempDir dir;
  const std::string bytes = pattern(300);
  write_file(dir.file("f"), bytes);
  struct Case {
    int64_t pos;
    size_t count;
    int64_t got;
    bool eof;
  };
  // The flag goes with a short read, not with reaching the last byte: 45 + 256 ends exactly at
  // byte 300 and leaves it false, while 257 finds only 44 of 256 bytes and sets it.
  const Case cases[] = {
      {1, 256, 256, false}, {257, 256, 44, true}, {45, 256, 256, false}, {300, 1, 1, false},
      {300, 2, 1, true},    {301, 1, 0, true},    {1, 300, 300, false},  {1, 301, 300, true},
  };
  // One file serves all the cases, so a flag set by one read must be cleared by the next full one.
  RawFile file;
  ASSERT_TRUE(file.open(dir.file("f")));
  for (const Case& c : cases) {
    SCOPED_TRACE("pos " + std::to_string(c.pos) + " count " + std::to_string(c.count));
    std::vector<uint8_t> buffer(c.count);
    EXPECT_EQ(file.read_at(c.pos, buffer.data(), c.count), c.got);
    EXPECT_EQ(file.eof(), c.eof);
    // Position 301 gives substr(300, 0), which is valid because the start may equal the size.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.got), bytes.substr(c.pos - 1, c.got));
  }
}

TEST(RawFile, ReadsAcrossItsReadAheadBlocks) {
  TempDir dir;
  const std::string bytes = pattern(300'000);
  write_file(dir.file("f"), bytes);
  RawFile file;
  ASSERT_TRUE(file.open(dir.file("f")));
  std::vector<uint8_t> buffer(1000);
  // Forwards in steps that straddle any block boundary, then back to the start.
  for (int64_t pos :
       {int64_t{1}, int64_t{65'000}, int64_t{131'000}, int64_t{299'001}, int64_t{2}}) {
    ASSERT_EQ(file.read_at(pos, buffer.data(), buffer.size()), 1000) << pos;
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), bytes.substr(pos - 1, 1000)) << pos;
  }
  std::vector<uint8_t> whole(bytes.size());
  EXPECT_EQ(file.read_at(1, whole.data(), whole.size()), 300'000);
  EXPECT_EQ(std::string(whole.begin(), whole.end()), bytes);
  EXPECT_FALSE(file.eof());
}

TEST(RawFile, FailsWhenNotOpen) {
  TempDir dir;
  RawFile file;
  EXPECT_FALSE(file.open(dir.file("missing")));
  uint8_t byte;
  // -1 tells failure from the 0 bytes read at the end of a file.
  EXPECT_EQ(file.read_at(1, &byte, 1), -1);
}

TEST(ProgramDir, HoldsTheExecutableUnlessOverridden) {
  EXPECT_TRUE(std::filesystem::exists(program_dir() + "/test_museload_core"));
  set_program_dir_for_tests("/some/where");
  EXPECT_EQ(program_dir(), "/some/where");
  // An empty name ends the override.
  set_program_dir_for_tests("");
  EXPECT_TRUE(std::filesystem::exists(program_dir() + "/test_museload_core"));
}

TEST(ChangeDir, MakesDirectoryCurrentOrFails) {
  TempDir dir;
  const auto before = std::filesystem::current_path();
  EXPECT_FALSE(change_dir(dir.file("missing")));
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_TRUE(change_dir(dir.path()));
  // The system reports the current directory with links resolved, hence the canonical path.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace museload
