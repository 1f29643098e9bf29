#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "fail.h"
#include "pcport/printable.h"
#include "start_folder.h"

namespace pcport::output {
namespace {

std::atomic<bool> failed{false};

constexpr size_t kBuffer = 1 << 16;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A whole file's new file, made anew: one left by an earlier process of the same number is
// removed first. It is never opened through a link someone put in its place.
int create_fresh(const std::string& fresh) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = ::open(fresh.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST && ::unlink(fresh.c_str()) == 0)
    fd = ::open(fresh.c_str(), flags, 0666);
  return fd;
}

// Opens for writing without waiting: a pipe that no program reads fails with ENXIO here,
// where a plain open would wait for a reader for good. Writes then wait as usual.
int open_at_once(const char* name, int flags, mode_t mode = 0) {
  const int fd = ::open(name, flags | O_NONBLOCK, mode);
  if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A reader of a pipe or socket may go away. SIGPIPE would then end the program on the spot,
// without a word; ignored, the write fails with EPIPE and is told, naming the file. It is set
// to be ignored only where the program left it at its default, and only when an output can
// raise it: blocking it around each write would cost two system calls per write, inside
// stdio's buffering and on the capture's own thread as well.
void ignore_broken_pipes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return;
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
  }
}

// A whole file that is a link is replaced at the link's end: the link stays a link.
std::string link_target(const std::string& where) {
  struct stat st {};
  char target[PATH_MAX];
  if (::lstat(where.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
      ::realpath(where.c_str(), target) == nullptr) {
    return where;
  }
  return target;
}

// New files of FILE (FILE.PID.new) that a program ended by force left behind, once that
// program is gone: they are removed before this program makes its own.
void remove_left_behind(const std::string& where) {
  const size_t slash = where.rfind('/');
  const std::string folder = where.substr(0, slash + 1);
  const std::string base = where.substr(slash + 1) + ".";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= base.size() + 4 || name.substr(0, base.size()) != base ||
        name.substr(name.size() - 4) != ".new") {
      continue;
    }
    const std::string_view digits = name.substr(base.size(), name.size() - base.size() - 4);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
    if (::kill(pid, 0) != 0 && errno == ESRCH) ::unlink((folder + std::string(name)).c_str());
  }
  ::closedir(dir);
}

// "museload-cli (pid 1234)" for the program whose number the lock file holds.
std::string holder(int lock) {
  char text[32] = {};
  const ssize_t n = ::pread(lock, text, sizeof text - 1, 0);
  pid_t pid = 0;
  std::from_chars(text, text + std::max<ssize_t>(n, 0), pid);
  if (pid <= 0) return "another program";
  std::string name;
  const int comm = ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (comm >= 0) {
    char got[64] = {};
    const ssize_t m = ::read(comm, got, sizeof got - 1);
    if (m > 0) name.assign(got, static_cast<size_t>(m));
    ::close(comm);
  }
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return (name.empty() ? std::string("a program") : printable(name)) + " (pid " +
         std::to_string(pid) + ")";
}

std::FILE* buffered(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "w");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  std::setvbuf(stream, nullptr, _IOFBF, kBuffer);
  return stream;
}

}  // namespace

File::File(std::string variable, std::string path, Mode mode)
    : variable_(std::move(variable)),
      path_(std::move(path)),
      where_(from_start_folder(path_)),
      mode_(mode) {}

std::variant<std::unique_ptr<File>, std::string> File::open(std::string variable, std::string path,
                                                            Mode mode) {
  std::unique_ptr<File> file(new File(std::move(variable), std::move(path), mode));
  const char* name = file->where_.c_str();
  const auto refused = [&](std::string_view purpose) {
    std::string why = errno == ENXIO ? file->named() +
                                           "is a pipe that no program reads; start its reader "
                                           "first, or name another file"
                                     : cannot_open(file->variable_, file->path_, purpose);
    file->abandon();
    return why;
  };
  if (mode == Mode::whole) {
    file->where_ = link_target(file->where_);
    name = file->where_.c_str();
    struct stat st {};
    const bool exists = ::stat(name, &st) == 0;
    file->in_place_ = exists && !S_ISREG(st.st_mode);
    if (file->in_place_) {
      const int fd = open_at_once(name, O_WRONLY | O_CLOEXEC);
      if (fd >= 0) ignore_broken_pipes(fd);
      file->stream_ = buffered(fd);
      if (file->stream_ == nullptr) return refused("writing");
      return file;
    }
    // The old file must be one we may write, and its replacement must be possible beside
    // it; the check changes neither.
    if (exists) {
      const int fd = open_at_once(name, O_WRONLY | O_CLOEXEC);
      if (fd < 0) return refused("writing");
      ::close(fd);
    }
    remove_left_behind(file->where_);
    const std::string fresh = file->replacement();
    const int fd = create_fresh(fresh);
    if (fd < 0) return refused("writing");
    ::close(fd);
    ::unlink(fresh.c_str());
    return file;
  }
  const int flags = O_WRONLY | O_CLOEXEC | (mode == Mode::append ? O_APPEND : 0);
  int fd = open_at_once(name, flags | O_CREAT | O_EXCL, 0666);
  file->created_ = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open_at_once(name, flags);
  const char* purpose = mode == Mode::append ? "appending" : "writing";
  if (fd < 0) return refused(purpose);
  ignore_broken_pipes(fd);
  file->stream_ = buffered(fd);
  if (file->stream_ == nullptr) return refused(purpose);
  return file;
}

// An owner closes or abandons its file; what is left here is only let go.
File::~File() {
  if (stream_ != nullptr) std::fclose(stream_);
  release();
}

std::optional<std::string> File::hold() {
  const std::string lock = where_ + ".lock";
  // The holder removes the lock file when it ends, so a lock taken on a file that is no
  // longer the one of that name is taken again on the one that is.
  for (;;) {
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
      fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // its holder just ended
    }
    if (fd < 0) return cannot_open(variable_, lock, "locking");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const std::string who = holder(fd);
      ::close(fd);
      return named() + "is in use by " + who +
             ", whose board it is: one board is one chip; end that program first, or name "
             "another file";
    }
    struct stat held {
    }, named_now{};
    if (::fstat(fd, &held) == 0 && ::stat(lock.c_str(), &named_now) == 0 &&
        held.st_ino == named_now.st_ino && held.st_dev == named_now.st_dev) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      // Without the number the lock holds all the same; only its holder goes unnamed.
      if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
        auto n = ::pwrite(fd, pid.data(), pid.size(), 0);
      lock_ = fd;
      return std::nullopt;
    }
    ::close(fd);
  }
}

// The lock file goes with the lock: nothing is left beside the file.
void File::release() {
  if (lock_ < 0) return;
  ::unlink((where_ + ".lock").c_str());
  ::close(lock_);
  lock_ = -1;
}

bool File::put_in_place(const std::string& fresh) {
  struct stat old {};
  if (::stat(where_.c_str(), &old) == 0 && ::chmod(fresh.c_str(), old.st_mode & 07777) != 0) {
    return false;
  }
  return ::rename(fresh.c_str(), where_.c_str()) == 0;
}

std::string File::replacement() const {
  return where_ + "." + std::to_string(::getpid()) + ".new";
}

bool File::fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

void File::commit() {
  if (mode_ != Mode::replace || created_ || stream_ == nullptr) return;
  struct stat st {};
  const int fd = ::fileno(stream_);
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) fail();
}

void File::abandon() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (created_) ::unlink(where_.c_str());
  release();
  closed_ = true;
}

bool File::write(const void* bytes, size_t size) {
  if (error_ != 0 || closed_) return false;
  if (mode_ == Mode::whole) {
    whole_.append(static_cast<const char*>(bytes), size);
    return true;
  }
  return std::fwrite(bytes, 1, size, stream_) == size || fail();
}

bool File::flush() {
  if (error_ != 0 || closed_) return false;
  return stream_ == nullptr || std::fflush(stream_) == 0 || fail();
}

bool File::close() {
  // The lock goes once the file is in place, or the attempt failed.
  const struct Release {
    File& file;
    ~Release() { file.release(); }
  } release_at_end{*this};
  if (closed_) return error_ == 0;
  closed_ = true;
  if (stream_ != nullptr) {
    bool ok = error_ == 0;
    if (ok && !whole_.empty())
      ok = std::fwrite(whole_.data(), 1, whole_.size(), stream_) == whole_.size();
    if (ok) ok = std::fflush(stream_) == 0;
    if (!ok) fail();
    if (std::fclose(stream_) != 0) fail();
    stream_ = nullptr;
    return error_ == 0;
  }
  if (mode_ != Mode::whole || error_ != 0) return error_ == 0;
  // A new file beside the old one, renamed over it once it is complete and on disk.
  const std::string fresh = replacement();
  const int fd = create_fresh(fresh);
  if (fd < 0) return fail();
  bool ok = write_all(fd, whole_) && ::fsync(fd) == 0;
  if (!ok) fail();
  if (::close(fd) != 0 && ok) ok = fail();
  if (ok && !put_in_place(fresh)) ok = fail();
  if (!ok) ::unlink(fresh.c_str());
  return ok;
}

std::string File::why() const {
  return std::strerror(error_ != 0 ? error_ : EIO);
}

void File::tell(const std::string& message) {
  failed = true;
  if (told_) return;
  told_ = true;
  std::fprintf(stderr, "pcport: %s\n", message.c_str());
}

std::string File::named() const {
  return variable_ + "=\"" + printable(path_) + "\": ";
}

void File::tell_unwritten(const std::string& what) {
  tell(named() + what + "; the file there is as it was");
}

bool any_failed() {
  return failed;
}

}  // namespace pcport::output
