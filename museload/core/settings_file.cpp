#include "settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files.h"

namespace museload {

uint8_t PortCode = 0;
int16_t PortsPresent = 0;

namespace {

constexpr const char* kFileName = "MUSELOAD.INI";

std::string port_line(unsigned code) {
  char line[16];
  std::snprintf(line, sizeof line, " %u \r\n", code);
  return line;
}

std::string reason(int error) {
  return std::strerror(error);
}

// The line written over the file's own bytes through `fd`, then the rest cut: the file keeps
// its links, owner and mode. The line is shorter than a block, so it needs no new room
// where the file had one.
std::string write_in_place(int fd, unsigned code) {
  const std::string line = port_line(code);
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0)
    why = reason(errno);
  else if (!S_ISREG(st.st_mode))
    why = "it is not a regular file";
  else if (::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
    why = reason(errno == 0 ? EIO : errno);
  else if (::ftruncate(fd, static_cast<off_t>(line.size())) != 0 || ::fsync(fd) != 0)
    why = reason(errno);
  if (::close(fd) != 0 && why.empty()) why = reason(errno);
  return why;
}

// A new file beside the old one, renamed over it: a failure leaves the old one whole.
std::string replace(const std::string& name, unsigned code, mode_t mode) {
  const std::string fresh = name + "." + std::to_string(::getpid()) + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return reason(errno);
  const std::string line = port_line(code);
  std::string why;
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    why = reason(errno == 0 ? EIO : errno);
  else if ((mode != 0 && ::fchmod(fd, mode) != 0) || ::fsync(fd) != 0)
    why = reason(errno);
  if (::close(fd) != 0 && why.empty()) why = reason(errno);
  if (why.empty() && ::rename(fresh.c_str(), name.c_str()) != 0) why = reason(errno);
  if (!why.empty()) ::unlink(fresh.c_str());
  return why;
}

}  // namespace

std::string settings_file_name() {
  const std::string beside = program_dir() + "/" + kFileName;
  if (path_exists(beside) || may_write_dir(program_dir())) return beside;
  const std::string config = user_config_dir();
  return config.empty() ? beside : config + "/museload/" + kFileName;
}

// No file, an unreadable one or a field that is no number 0..255 leaves "None".
void LoadSettings() {
  PortCode = 0;
  if (auto code = read_first_number(settings_file_name())) PortCode = *code;
}

std::string settings_problem() {
  const std::string name = settings_file_name();
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0)
    return errno == ENOENT ? "" : "could not be read (" + reason(errno) + ")";
  if (S_ISDIR(st.st_mode)) return "could not be read (" + reason(EISDIR) + ")";
  if (!S_ISREG(st.st_mode)) return "is not a regular file, so it is not read";
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "could not be read (" + reason(errno) + ")";
  ::close(fd);
  if (!read_first_number(name))
    return "holds no port code from 0 to 255 at the start of its first line";
  return {};
}

std::string save_settings() {
  const std::string name = settings_file_name();
  make_private_dirs(name.substr(0, name.rfind('/')));
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) return reason(errno);
    return replace(name, PortCode, 0);
  }
  if (S_ISDIR(st.st_mode)) return reason(EISDIR);
  // A link is followed under the kernel's rules, and its target written where it is.
  if (S_ISLNK(st.st_mode)) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? reason(errno) : write_in_place(fd, PortCode);
  }
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  // A file this user may not write stays as it is, even in a folder the user may write.
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return reason(errno);
  // Another name of the file, or another owner's file, keeps being the same file.
  if (st.st_nlink > 1 || st.st_uid != ::geteuid()) return write_in_place(fd, PortCode);
  ::close(fd);
  return replace(name, PortCode, st.st_mode & 07777);
}

// A failed write is silent and leaves the previous file as it was. The user's own folder
// is made when the file first goes there.
void SaveSettings() {
  save_settings();
}

}  // namespace museload
