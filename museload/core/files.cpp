#include "files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pcport/outputs.h"

namespace museload {

namespace {

constexpr size_t kReadAhead = 64 * 1024;
// A settings line is a few bytes; this is far more than any holds.
constexpr size_t kFirstLineLimit = 4096;

std::string program_dir_override;

int system_open(const char* path, int flags) {
  return ::open(path, flags);
}
OpenCall raw_open = system_open;

// Writes all of `text`, going on after short writes.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Opens a regular file for reading. Anything else (a pipe, a device, a socket) is refused
// before it is opened, as opening one can wait for good or act on a device; the open itself
// never waits, and a name that meanwhile stands for something else is refused all the same.
int open_regular(const std::string& path, OpenCall open) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The file's first line, without its newline, as far as its first kFirstLineLimit bytes go:
// nothing after them is read, however large the file; empty when the file cannot be read.
std::optional<std::string> first_line(const std::string& path) {
  const int fd = open_regular(path, system_open);
  if (fd < 0) return std::nullopt;
  char chunk[kFirstLineLimit];
  size_t got = 0;
  bool failed = false;
  while (got < sizeof chunk && std::memchr(chunk, '\n', got) == nullptr) {
    const ssize_t n = ::read(fd, chunk + got, sizeof chunk - got);
    if (n < 0 && errno == EINTR) continue;
    failed = n < 0;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  const auto* end = static_cast<const char*>(std::memchr(chunk, '\n', got));
  return std::string(chunk, end != nullptr ? static_cast<size_t>(end - chunk) : got);
}

std::optional<uint8_t> parse_byte(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<int64_t> file_length(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

std::string output_clash(const std::string& path) {
  const int fd = open_regular(path, system_open);
  if (fd < 0) return {};
  std::string clash = pcport::written_as(fd);
  ::close(fd);
  return clash;
}

RawFile::~RawFile() {
  close();
}

bool RawFile::open(const std::string& path) {
  close();
  fd_ = open_regular(path, raw_open);
  // A file the platform writes (its capture, its report, ...) would be emptied or replaced
  // under the transfer: it is refused as a song, and left as it is.
  if (fd_ >= 0 && !pcport::written_as(fd_).empty()) {
    close();
    errno = EBUSY;
  }
  eof_ = false;
  block_length_ = 0;
  return fd_ >= 0;
}

void RawFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Reads the block at `offset` that holds at least `count` bytes, or up to the end of the file.
bool RawFile::fill(int64_t offset, size_t count) {
  block_.resize(std::max({block_.size(), count, kReadAhead}));
  block_offset_ = offset;
  block_length_ = 0;
  while (block_length_ < block_.size()) {
    ssize_t n = ::pread(fd_, block_.data() + block_length_, block_.size() - block_length_,
                        static_cast<off_t>(offset + static_cast<int64_t>(block_length_)));
    if (n < 0) {
      block_length_ = 0;
      return false;
    }
    if (n == 0) break;
    block_length_ += static_cast<size_t>(n);
  }
  return true;
}

int64_t RawFile::read_at(int64_t pos, uint8_t* buffer, size_t count) {
  if (fd_ < 0 || pos < 1) return -1;
  const int64_t offset = pos - 1;
  const bool held =
      offset >= block_offset_ &&
      offset + static_cast<int64_t>(count) <= block_offset_ + static_cast<int64_t>(block_length_);
  if (!held && !fill(offset, count)) return -1;
  const size_t start = static_cast<size_t>(offset - block_offset_);
  const size_t got = std::min(count, block_length_ - start);
  std::memcpy(buffer, block_.data() + start, got);
  eof_ = got < count;
  return static_cast<int64_t>(got);
}

void set_raw_open_for_tests(OpenCall open) {
  raw_open = open != nullptr ? open : system_open;
}

std::optional<uint8_t> read_first_number(const std::string& path) {
  const std::optional<std::string> line = first_line(path);
  if (!line) return std::nullopt;
  std::string_view rest(*line);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  return parse_byte(rest.substr(0, rest.find_first_of(" ,\r")));
}

bool write_number_line(const std::string& path, unsigned value) {
  // One new file per process, so two copies saving at once never write into each other's.
  const std::string fresh = path + "." + std::to_string(::getpid()) + ".new";
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  char line[16];
  int n = std::snprintf(line, sizeof line, " %u \r\n", value);
  bool ok = write_all(fd, std::string_view(line, static_cast<size_t>(n))) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(fresh.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(fresh.c_str());
  return ok;
}

std::string program_dir() {
  if (!program_dir_override.empty()) return program_dir_override;
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ".";
  std::string dir(exe, static_cast<size_t>(n));
  size_t slash = dir.rfind('/');
  return slash == 0 ? "/" : dir.substr(0, slash);
}

void set_program_dir_for_tests(const std::string& dir) {
  program_dir_override = dir;
}

bool change_dir(const std::string& dir) {
  return ::chdir(dir.c_str()) == 0;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool may_write_dir(const std::string& dir) {
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string user_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  return home != nullptr && home[0] == '/' ? std::string(home) + "/.config" : "";
}

void make_private_dirs(const std::string& dir) {
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    ::mkdir(dir.substr(0, end).c_str(), 0700);
    if (end == std::string::npos) return;
  }
}

}  // namespace museload
