// Where an output file is: its folder, held open, and its name there. A link at the name is
// followed as the kernel follows one for a program in a shared folder, whatever its own
// setting says: in a folder that others may write to (sticky, group- or world-writable) only
// a link of this user or of the folder's owner is followed, so no other user's link sends an
// output onto a file of ours. Every later step works on the folder held open (openat), so a
// folder renamed or replaced meanwhile cannot move the output elsewhere.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pcport::output {

class Place {
 public:
  Place(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~Place();
  Place(Place&& other) noexcept;
  Place& operator=(Place&& other) noexcept;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  int folder() const { return folder_; }  // O_PATH, for the *at() calls
  const std::string& name() const { return name_; }
  // What the name stands for now, links not followed; empty when nothing is there (errno).
  std::optional<struct stat> look() const;

 private:
  int folder_ = -1;
  std::string name_;
};

// Why a place cannot be had: `refusal` in words (how a message about the file goes on), or
// empty with `error` the errno of the system call that failed.
struct NoPlace {
  std::string refusal;
  int error = 0;
};

// The place of `where` (an absolute name, or one from the current folder), its links followed
// to their end under the rule above; a link that ends nowhere gives the place it names.
std::variant<Place, NoPlace> find_place(const std::string& where);

}  // namespace pcport::output
