#include "output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "fail.h"
#include "pcport/printable.h"
#include "start_folder.h"
#include "waits.h"

namespace pcport::output {
namespace {

std::atomic<bool> failed{false};

constexpr size_t kBuffer = 1 << 16;

// A name this long or longer is cut for its new file, so that NAME.PID.new stays a name the
// file system takes (NAME_MAX): the pid and ".new" need 16 characters at most.
constexpr size_t kLongestBase = NAME_MAX - 16;

// Writes all of `bytes`. A pipe, a socket or a device is written without blocking, and waits
// for room beside the program's stop, which ends the wait as a failed write (EINTR).
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (waits::until_writable(fd)) continue;
      errno = EINTR;
      return false;
    }
    if (n == 0) errno = EIO;
    return false;
  }
  return true;
}

// Opens for writing without waiting: a pipe that no program reads fails with ENXIO here,
// where a plain open would wait for a reader for good. The file stays non-blocking, so that
// a write waits in write_all, where a stop can end it.
int open_at_once(int folder, const std::string& name, int flags, mode_t mode = 0) {
  return ::openat(folder, name.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode);
}

// A reader of a pipe or socket may go away. SIGPIPE would then end the program on the spot,
// without a word; ignored, the write fails with EPIPE and is told, naming the file. It is set
// to be ignored only where the program left it at its default, and only when an output can
// raise it: blocking it around each write would cost two system calls per write, on the
// capture's own thread as well.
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

std::string_view new_file_base(std::string_view whole) {
  return whole.substr(0, kLongestBase);
}

// The pid in NAME.PID.new, or 0 when `name` is no new file of `whole`.
pid_t new_file_pid(std::string_view name, std::string_view whole) {
  const std::string_view base = new_file_base(whole);
  if (name.size() <= base.size() + 5 || name.substr(0, base.size()) != base ||
      name[base.size()] != '.' || name.substr(name.size() - 4) != ".new") {
    return 0;
  }
  const std::string_view digits = name.substr(base.size() + 1, name.size() - base.size() - 5);
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  return error == std::errc() && end == digits.data() + digits.size() && pid > 0 ? pid : 0;
}

// "museload-cli (pid 1234)" for the process that the system's lock table shows holding the
// file `held`, or nothing when it shows none (a lock table that cannot be read, a holder in
// another pid namespace).
std::optional<std::string> holder(const struct stat& held) {
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(held.st_dev), minor(held.st_dev),
                static_cast<unsigned long long>(held.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  pid_t pid = 0;
  // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; a waiter's line has "->" after the
  // number, and never holds the lock.
  while (pid == 0 && std::getline(locks, line)) {
    char kind[16], mode[16], access[16], file[64];
    long number = 0;
    if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %63s", kind, mode, access, &number,
                    file) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && std::strcmp(file, id) == 0 && number > 0) {
      pid = static_cast<pid_t>(number);
    }
  }
  if (pid == 0) return std::nullopt;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return (name.empty() ? std::string("a program") : printable(name)) + " (pid " +
         std::to_string(pid) + ")";
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool is_new_file_of(std::string_view name, std::string_view whole) {
  return new_file_pid(name, whole) != 0;
}

File::File(std::string variable, std::string path, Mode mode)
    : variable_(std::move(variable)), path_(std::move(path)), mode_(mode) {}

std::variant<std::unique_ptr<File>, std::string> File::open(std::string variable, std::string path,
                                                            Mode mode) {
  std::unique_ptr<File> file(new File(std::move(variable), std::move(path), mode));
  const char* purpose = mode == Mode::append ? "appending" : "writing";
  const auto refused = [&] {
    std::string why = errno == ENXIO ? file->named() +
                                           "is a pipe that no program reads; start its reader "
                                           "first, or name another file"
                                     : cannot_open(file->variable_, file->path_, purpose);
    file->abandon();
    return why;
  };
  // A file made or removed between the look and the open is looked at again.
  for (int tries = 0;; ++tries) {
    auto found = find_place(from_start_folder(file->path_));
    if (auto* none = std::get_if<NoPlace>(&found)) {
      if (!none->refusal.empty()) return file->named() + none->refusal;
      errno = none->error;
      return refused();
    }
    file->place_ = std::move(std::get<Place>(found));
    const Place& place = *file->place_;
    const std::optional<struct stat> there = place.look();
    if (mode == Mode::whole) {
      file->in_place_ = there && !S_ISREG(there->st_mode);
      if (file->in_place_) {
        file->fd_ = open_at_once(place.folder(), place.name(), O_WRONLY);
        if (file->fd_ < 0) return refused();
        ignore_broken_pipes(file->fd_);
        return file;
      }
      if (there && there->st_uid != ::geteuid() && ::geteuid() != 0) {
        return file->named() + "is a file of another user (uid " + std::to_string(there->st_uid) +
               "), which a new file in its place would take from them: remove it, or name "
               "another file";
      }
      // The old file must be one we may write, and its replacement must be possible beside
      // it; the check changes neither.
      if (there) {
        const int fd = open_at_once(place.folder(), place.name(), O_WRONLY);
        if (fd < 0 && (errno == ENOENT || errno == ELOOP) && tries < 3) continue;
        if (fd < 0) return refused();
        ::close(fd);
      }
      file->remove_left_behind();
      if (!file->make_fresh()) return refused();
      file->drop_fresh();
      return file;
    }
    const int flags = O_WRONLY | (mode == Mode::append ? O_APPEND : 0);
    file->fd_ = there ? open_at_once(place.folder(), place.name(), flags)
                      : open_at_once(place.folder(), place.name(), flags | O_CREAT | O_EXCL, 0666);
    file->created_ = !there && file->fd_ >= 0;
    if (file->fd_ < 0 && (errno == ENOENT || errno == EEXIST || errno == ELOOP) && tries < 3) {
      continue;
    }
    if (file->fd_ < 0) return refused();
    ignore_broken_pipes(file->fd_);
    return file;
  }
}

// An owner closes or abandons its file; what is left here is only let go.
File::~File() {
  if (fd_ >= 0) ::close(fd_);
  drop_fresh();
  release();
}

std::optional<std::string> File::hold() {
  const Place& place = *place_;
  // The holder of a file that has just saved it holds the new file, which has taken the
  // name: a lock on a file that no longer has the name is taken again on the one that has.
  for (;;) {
    bool made = false;
    int fd = ::openat(place.folder(), place.name().c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = ::openat(place.folder(), place.name().c_str(),
                    O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // another program made it just now
      made = fd >= 0;
    }
    if (fd < 0) return cannot_open(variable_, path_, "locking");
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return named() + "is no regular file, which cannot be held; name a file";
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const std::optional<std::string> who = holder(held);
      ::close(fd);
      return named() + "is in use by " + (who ? *who : std::string("another program")) +
             ", whose board it is: one board is one chip; end that program first, or name "
             "another file";
    }
    const std::optional<struct stat> named_now = place.look();
    if (named_now && same_file(*named_now, held)) {
      lock_ = fd;
      made_to_hold_ = made;
      return std::nullopt;
    }
    ::close(fd);
  }
}

// A file made only to be held goes with the lock, unless a saved one has taken its name.
void File::release() {
  if (lock_ < 0) return;
  struct stat held {};
  if (made_to_hold_ && ::fstat(lock_, &held) == 0 && held.st_size == 0) {
    const std::optional<struct stat> there = place_->look();
    if (there && same_file(*there, held)) ::unlinkat(place_->folder(), place_->name().c_str(), 0);
  }
  ::close(lock_);
  lock_ = -1;
  made_to_hold_ = false;
}

// NAME.PID.new, made anew beside the file and never through a link. One an earlier process
// of the same number left is this user's to remove; anything else there stops the saving.
bool File::make_fresh() {
  fresh_name_ =
      std::string(new_file_base(place_->name())) + "." + std::to_string(::getpid()) + ".new";
  const int folder = place_->folder();
  const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  fresh_fd_ = ::openat(folder, fresh_name_.c_str(), flags, 0666);
  const int error = errno;
  struct stat left {};
  if (fresh_fd_ < 0 && error == EEXIST &&
      ::fstatat(folder, fresh_name_.c_str(), &left, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(left.st_mode) && left.st_uid == ::geteuid() &&
      ::unlinkat(folder, fresh_name_.c_str(), 0) == 0) {
    fresh_fd_ = ::openat(folder, fresh_name_.c_str(), flags, 0666);
  } else if (fresh_fd_ < 0) {
    errno = error;
  }
  if (fresh_fd_ < 0) fresh_name_.clear();
  return fresh_fd_ >= 0;
}

void File::drop_fresh() {
  if (fresh_fd_ < 0) return;
  ::unlinkat(place_->folder(), fresh_name_.c_str(), 0);
  ::close(fresh_fd_);
  fresh_fd_ = -1;
  fresh_name_.clear();
}

// The new file takes the old one's mode (changed only where it differs: some file systems
// refuse any change) and, for root, its owner, then its name. A held file's lock goes over
// to the new file before it has the name, so no other program can take it in between.
bool File::put_fresh_in_place() {
  struct stat fresh {};
  bool ok = ::fsync(fresh_fd_) == 0 && ::fstat(fresh_fd_, &fresh) == 0;
  const std::optional<struct stat> old = place_->look();
  if (ok && old && S_ISREG(old->st_mode)) {
    if (::geteuid() == 0 && (old->st_uid != fresh.st_uid || old->st_gid != fresh.st_gid)) {
      ok = ::fchown(fresh_fd_, old->st_uid, old->st_gid) == 0;
    }
    if (ok && (old->st_mode & 07777) != (fresh.st_mode & 07777)) {
      ok = ::fchmod(fresh_fd_, old->st_mode & 07777) == 0;
    }
  }
  if (ok && lock_ >= 0) ok = ::flock(fresh_fd_, LOCK_EX | LOCK_NB) == 0;
  if (ok) {
    ok = ::renameat(place_->folder(), fresh_name_.c_str(), place_->folder(),
                    place_->name().c_str()) == 0;
  }
  if (!ok) {
    const int error = errno;
    drop_fresh();
    errno = error;
    return false;
  }
  if (lock_ >= 0) {
    ::close(lock_);
    lock_ = fresh_fd_;
    made_to_hold_ = false;
  } else {
    ::close(fresh_fd_);
  }
  fresh_fd_ = -1;
  fresh_name_.clear();
  return true;
}

// New files of FILE (FILE.PID.new) that a program ended by force left behind, once that
// program is gone: they are removed before this program makes its own.
void File::remove_left_behind() {
  const int fd = ::openat(place_->folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t pid = new_file_pid(entry->d_name, place_->name());
    struct stat st {};
    if (pid == 0 || !(::kill(pid, 0) != 0 && errno == ESRCH) ||
        ::fstatat(place_->folder(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    ::unlinkat(place_->folder(), entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string File::name_for_writer() {
  if (in_place_) return "/proc/self/fd/" + std::to_string(fd_);
  if (!make_fresh()) return {};
  return "/proc/self/fd/" + std::to_string(fresh_fd_);
}

bool File::put_written_in_place() {
  return put_fresh_in_place();
}

bool File::fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

void File::commit() {
  if (mode_ != Mode::replace || created_ || fd_ < 0) return;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) fail();
}

void File::abandon() {
  if (fd_ >= 0) {
    struct stat opened {};
    const std::optional<struct stat> there = place_->look();
    if (created_ && ::fstat(fd_, &opened) == 0 && there && same_file(*there, opened)) {
      ::unlinkat(place_->folder(), place_->name().c_str(), 0);
    }
    ::close(fd_);
    fd_ = -1;
  }
  drop_fresh();
  release();
  closed_ = true;
}

bool File::flush_buffer() {
  const bool ok = write_all(fd_, buffer_);
  buffer_.clear();
  return ok || fail();
}

bool File::write(const void* bytes, size_t size) {
  const std::lock_guard lock(writing_);
  if (error_ != 0 || closed_) return false;
  if (mode_ == Mode::whole && !in_place_) {
    whole_.append(static_cast<const char*>(bytes), size);
    return true;
  }
  buffer_.append(static_cast<const char*>(bytes), size);
  return buffer_.size() < kBuffer || flush_buffer();
}

bool File::flush() {
  const std::lock_guard lock(writing_);
  if (error_ != 0 || closed_) return false;
  return fd_ < 0 || flush_buffer();
}

bool File::close() {
  // The lock goes once the file is in place, or the attempt failed.
  const struct Release {
    File& file;
    ~Release() { file.release(); }
  } release_at_end{*this};
  if (closed_) return error_ == 0;
  closed_ = true;
  if (fd_ >= 0) {
    buffer_ += whole_;
    whole_.clear();
    if (error_ == 0) flush_buffer();
    if (::close(std::exchange(fd_, -1)) != 0) fail();
    return error_ == 0;
  }
  if (mode_ != Mode::whole || error_ != 0) return error_ == 0;
  // A new file beside the old one, renamed over it once it is complete and on disk.
  if (!make_fresh()) return fail();
  if (!write_all(fresh_fd_, whole_)) {
    fail();
    drop_fresh();
    return false;
  }
  return put_fresh_in_place() || fail();
}

std::string File::why() const {
  if (error_ == EINTR) return "a stop signal ended the wait for its reader";
  return std::strerror(error_ != 0 ? error_ : EIO);
}

std::string File::advice() const {
  switch (error_) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "free space on its disk or name another file";
    case EPIPE:
      return "its reader stopped reading before the end; keep it reading, or name another file";
    case EINTR:
      return "keep its reader reading, or name another file";
    default:
      return "name another file";
  }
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
