/*
 * Fills the table of functions through which the machine reaches libieee1284 and the device files.
 * The library's functions go in directly; the small ones here wrap system calls and turn a failure
 * into false, an errno, an empty string or an empty list. They keep no state between calls, so
 * their order is free.
 */
#include "system.h"

#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace pcport::hw {
namespace {

// Every port the kernel's parport driver registers gets a folder here.
bool kernel_lists(const char* port_name) {
  std::string name = port_name;
  // An empty name would test the parport folder itself and could pass for a port; a slash would
  // make the name more than one folder.
  if (name.empty() || name.find('/') != std::string::npos) return false;
  struct stat st;
  return ::stat(("/proc/sys/dev/parport/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `*owner` is written only on success. The mask drops the file type: a character device's 020660
// becomes 0660.
int stat_owner(const char* path, FileOwner* owner) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno;
  *owner = {.user = st.st_uid, .group = st.st_gid, .mode = static_cast<mode_t>(st.st_mode & 07777)};
  return 0;
}

bool may_read_write(const char* path) {
  return ::access(path, R_OK | W_OK) == 0;
}

std::string user_name(uid_t user) {
  char buffer[4096];
  struct passwd entry;
  struct passwd* found = nullptr;
  // An unknown user is no error: the call returns 0 and leaves `found` null. The name lies in
  // `buffer`, so it is returned as a copy.
  if (getpwuid_r(user, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

std::string group_name(gid_t group) {
  char buffer[4096];
  struct group entry;
  struct group* found = nullptr;
  if (getgrgid_r(group, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return {};
  }
  return found->gr_name;
}

// The claim the machine tried last, made again by hand to get the errno libieee1284 drops:
// ppdev refuses to register with ENXIO while another driver or program has the port to
// itself.
int claim_error(const char* path) {
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (::ioctl(fd, PPCLAIM) != 0) {
    // Kept at once, as close() may change errno.
    error = errno;
  } else {
    ::ioctl(fd, PPRELEASE);
  }
  ::close(fd);
  return error;
}

std::vector<std::string> usb_printers() {
  std::vector<std::string> files;
  for (const char* pattern : {"/dev/usb/lp*", "/dev/usblp*"}) {
    glob_t found;
    // A pattern without a match returns nonzero and adds nothing.
    if (::glob(pattern, 0, nullptr, &found) == 0) {
      for (size_t i = 0; i < found.gl_pathc; ++i) files.emplace_back(found.gl_pathv[i]);
    }
    ::globfree(&found);
  }
  return files;
}

bool may_use_io_ports() {
  return ::geteuid() == 0;
}

void sleep_for(std::chrono::microseconds time) {
  std::this_thread::sleep_for(time);
}

}  // namespace

const System& real_system() {
  // Built at the first call and valid from then on; the initialisers must follow the order of
  // System's members.
  static const System system = {
      .find_ports = ieee1284_find_ports,
      .free_ports = ieee1284_free_ports,
      .open = ieee1284_open,
      .close = ieee1284_close,
      .claim = ieee1284_claim,
      .release = ieee1284_release,
      .read_data = ieee1284_read_data,
      .write_data = ieee1284_write_data,
      .read_status = ieee1284_read_status,
      .write_control = ieee1284_write_control,
      .sleep_for = sleep_for,
      .kernel_lists = kernel_lists,
      .stat_owner = stat_owner,
      .may_read_write = may_read_write,
      .user_name = user_name,
      .group_name = group_name,
      .claim_error = claim_error,
      .usb_printers = usb_printers,
      .may_use_io_ports = may_use_io_ports,
  };
  return system;
}

}  // namespace pcport::hw
