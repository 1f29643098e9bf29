/*
 * Finds where an output really lands by following the links at the end of a path one at a time.
 * find_place splits the name, opens its folder and looks at the entry without following it; a link
 * sends it round again from the folder that holds the link. Place owns each folder's descriptor,
 * so a lookup starts from that folder and not from a path that may have changed.
 */
#include "output_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace pcport::output {
namespace {

// As many links in a row as the kernel follows before it gives up (ELOOP).
constexpr int kMostLinks = 40;

// An absolute `name` makes openat ignore `base`, so absolute link targets need no case of their
// own.
int open_folder(int base, const std::string& name) {
  return ::openat(base, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Splits "a/b/c" into the folder "a/b" (or "/", or "." for none) and the name "c".
std::pair<std::string, std::string> split(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The kernel's rule for links in shared folders (fs.protected_symlinks), here for every
// folder that others may write to.
bool may_follow(int folder, const struct stat& link) {
  struct stat st {};
  if (::fstat(folder, &st) != 0) return false;
  const bool shared = (st.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

}  // namespace

Place::~Place() {
  if (folder_ >= 0) ::close(folder_);
}

Place::Place(Place&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), name_(std::move(other.name_)) {}

Place& Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    if (folder_ >= 0) ::close(folder_);
    folder_ = std::exchange(other.folder_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

std::optional<struct stat> Place::look() const {
  struct stat st {};
  if (::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

std::variant<Place, NoPlace> find_place(const std::string& where) {
  auto [folder_name, name] = split(where);
  const int first = open_folder(AT_FDCWD, folder_name);
  if (first < 0) return NoPlace{{}, errno};
  Place place(first, name);
  for (int links = 0;; ++links) {
    // "out/" splits into "out" and an empty name: such a path can only mean a folder.
    if (place.name().empty() || place.name() == "." || place.name() == "..") {
      return NoPlace{{}, EISDIR};
    }
    const std::optional<struct stat> st = place.look();
    if (!st) {
      if (errno == ENOENT) return place;
      return NoPlace{{}, errno};
    }
    if (!S_ISLNK(st->st_mode)) return place;
    // `links` counts the links already followed, so 40 pass and a 41st is refused.
    if (links == kMostLinks) return NoPlace{{}, ELOOP};
    if (!may_follow(place.folder(), *st)) {
      return NoPlace{"is a link of another user (uid " + std::to_string(st->st_uid) +
                         ") in a folder that others may write to, which is not followed: "
                         "remove the link, or name a file in a folder of your own",
                     0};
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(place.folder(), place.name().c_str(), target, sizeof target);
    if (n < 0) return NoPlace{{}, errno};
    // readlinkat cuts a long target without an error, so a full buffer may hold only part of it.
    if (static_cast<size_t>(n) == sizeof target) return NoPlace{{}, ENAMETOOLONG};
    auto [next_folder, next_name] = split(std::string(target, static_cast<size_t>(n)));
    // A relative target starts at the folder holding the link, so this open must come before the
    // assignment below closes that folder.
    const int folder = open_folder(place.folder(), next_folder);
    if (folder < 0) return NoPlace{{}, errno};
    place = Place(folder, next_name);
  }
}

}  // namespace pcport::output
