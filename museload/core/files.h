// File and directory services of the program: what the engine and the settings procedures
// need of the file system, with failures reported through results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace museload {

// Length in bytes of the named file; empty when it does not exist or is a directory. A pipe,
// a device or a socket has no length of its own: 0, and RawFile does not open it.
std::optional<int64_t> file_length(const std::string& path);

// Which of the files the platform writes the regular file at `path` is, in words: "the
// capture file (PCPORT_CAPTURE)"; empty when it is none of them or cannot be opened. Asked
// of every file a program reads before its first port access, which opens those files and
// empties or replaces them.
std::string output_clash(const std::string& path);

// A file open for reading as raw bytes, closed when the object goes. It reads ahead in large
// blocks, so a stream of small reads costs few system calls.
class RawFile {
 public:
  RawFile() = default;
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // Opens a regular file only; anything else is refused without being opened. A file the
  // platform writes is refused too, with errno EBUSY.
  bool open(const std::string& path);
  void close();

  // Reads up to `count` bytes from the 1-based position `pos`. Returns the bytes read, or -1
  // when the read fails. A read that reaches beyond the end of the file sets eof(); one that
  // ends exactly at the last byte clears it.
  int64_t read_at(int64_t pos, uint8_t* buffer, size_t count);
  bool eof() const { return eof_; }

 private:
  bool fill(int64_t offset, size_t count);

  int fd_ = -1;
  bool eof_ = false;
  std::vector<uint8_t> block_;
  int64_t block_offset_ = 0;  // file offset of block_[0]
  size_t block_length_ = 0;   // bytes of block_ that hold file data
};

// Tests make RawFile::open fail as it does for a file this user may not read, which file modes
// cannot show when the tests run as root; nullptr puts the system's open back.
using OpenCall = int (*)(const char* path, int flags);
void set_raw_open_for_tests(OpenCall open);

// The first numeric field of a text file: leading spaces skipped, ended by a space, a comma or
// the end of the line. Empty when the file cannot be read or is no regular file (which is
// never opened), the field is not a whole number, or the number lies outside 0..255.
std::optional<uint8_t> read_first_number(const std::string& path);

// Replaces the file by one line holding `value` as " 17 \r\n": the line is written to a new
// file beside it and renamed into place, so a failure leaves the old file as it was.
bool write_number_line(const std::string& path, unsigned value);

// The directory that holds the program's own file, without a trailing separator.
std::string program_dir();
// Tests share one executable directory; this makes program_dir() answer `dir` instead.
void set_program_dir_for_tests(const std::string& dir);

bool change_dir(const std::string& dir);

// Whether anything, of any kind, stands at `path`.
bool path_exists(const std::string& path);
// Whether this user may create files in the directory `dir`.
bool may_write_dir(const std::string& dir);
// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config; empty when there is no home folder to be found.
std::string user_config_dir();
// Makes `dir` and the directories above it that are missing, each readable by this user
// alone. A failure is left to the writer that comes next.
void make_private_dirs(const std::string& dir);

}  // namespace museload
