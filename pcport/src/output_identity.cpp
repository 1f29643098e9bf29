/*
 * Tells whether two output settings, an output setting and a mapped file, or an output setting and
 * an open descriptor mean the same file. Paths are not compared as text: key_of() reduces each to
 * a device and inode, so two hard links to one file count as one. shared_file() and running_file()
 * return a message for the first clash found, or nothing. written_as() picks the settings, and
 * written_by() looks the descriptor up among their outputs.
 */
#include "output_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "output.h"
#include "output_place.h"
#include "pcport/outputs.h"
#include "pcport/printable.h"
#include "session.h"
#include "start_folder.h"

namespace pcport::output {
namespace {

struct Named {
  const char* variable;
  // A reference into the Settings given to outputs_of(), which must outlive the list.
  const std::string& path;
  bool whole;        // replaced by a new file: its saving makes NAME.PID.new
  const char* what;  // the file, in words
};

// The order of this table decides which clash is told first and which output written_by() names.
// Settings with an empty path are left out.
std::vector<Named> outputs_of(const Settings& s) {
  std::vector<Named> named;
  const Named all[] = {
      {"PCPORT_CAPTURE", s.sim.capture, false, "the capture file"},
      {"PCPORT_TRACE", s.trace, false, "the trace file"},
      {"PCPORT_REPORT", s.report, true, "the report file"},
      {"PCPORT_BOARD_STATE", s.sim.board_state, true, "the board state file"},
      {"PCPORT_AUDIO", s.sim.audio_file, true, "the sound file"},
      {"PCPORT_VCD", s.sim.vcd, false, "the line dump"},
  };
  for (const Named& output : all) {
    if (!output.path.empty()) named.push_back(output);
  }
  return named;
}

// What stands for the file at `path`, found as the file is opened (output_place.h): its
// device and inode when it is there, else those of the folder it would be made in and its
// name there; nothing for what is no regular file, or what cannot be had.
struct Key {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name = {};  // empty for a file that is there
  // Where the file is, for the new files of its saving.
  dev_t folder_device = 0;
  ino_t folder_inode = 0;
  std::string name_there = {};
  // The name counts because two files not made yet in one folder both carry that folder's device
  // and inode. A file that is there has an empty name, so it never equals one still to be made.
  bool same_file(const Key& other) const {
    return device == other.device && inode == other.inode && name == other.name;
  }
};

std::optional<Key> key_of(const std::string& path) {
  auto found = find_place(from_start_folder(path));
  const Place* place = std::get_if<Place>(&found);
  struct stat folder {};
  if (place == nullptr || ::fstat(place->folder(), &folder) != 0) return std::nullopt;
  Key key{
      .folder_device = folder.st_dev, .folder_inode = folder.st_ino, .name_there = place->name()};
  if (const std::optional<struct stat> st = place->look()) {
    // A device or pipe gets no key, so two settings may both name /dev/null.
    if (!S_ISREG(st->st_mode)) return std::nullopt;
    key.device = st->st_dev;
    key.inode = st->st_ino;
  } else {
    // Only a file that is absent may stand under its folder's numbers; after any other error it is
    // unknown what is there.
    if (errno != ENOENT) return std::nullopt;
    key.device = folder.st_dev;
    key.inode = folder.st_ino;
    key.name = place->name();
  }
  return key;
}

std::string both(const Named& a, const Named& b) {
  return std::string(a.variable) + "=\"" + printable(a.path) + "\" and " + b.variable + "=\"" +
         printable(b.path) + "\"";
}

}  // namespace

std::optional<std::string> shared_file(const Settings& settings) {
  const std::vector<Named> named = outputs_of(settings);
  std::vector<std::optional<Key>> keys;
  // An output without a key keeps its empty slot, so keys[i] always belongs to named[i].
  for (const Named& output : named) keys.push_back(key_of(output.path));
  for (size_t i = 0; i < named.size(); ++i) {
    if (!keys[i]) continue;
    for (size_t j = 0; j < named.size(); ++j) {
      if (i == j || !keys[j]) continue;
      // Being the same file works both ways, so each pair is tested once. The test below has a
      // direction and needs both orders.
      if (j > i && keys[i]->same_file(*keys[j])) {
        return both(named[i], named[j]) +
               " name the same file, which would be written twice over; name two files";
      }
      // With PCPORT_REPORT="r.txt", a PCPORT_TRACE="r.txt.12.new" in the same folder is refused:
      // any positive pid in the name counts, not just this process's.
      if (named[i].whole && keys[j]->folder_device == keys[i]->folder_device &&
          keys[j]->folder_inode == keys[i]->folder_inode &&
          is_new_file_of(keys[j]->name_there, keys[i]->name_there)) {
        return both(named[j], named[i]) + ": the first names a new file that the saving of " +
               named[i].what + " makes and removes; name another file";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> running_file(const Settings& settings) {
  const std::vector<Named> named = outputs_of(settings);
  std::vector<std::optional<Key>> keys;
  for (const Named& output : named) keys.push_back(key_of(output.path));
  // "7f3a...-7f3b... r-xp 00000000 fe:00 1234   /usr/lib/x86_64-linux-gnu/libc.so.6"
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    // The address range, permissions and offset are skipped and not counted, so 3 means that
    // device and inode were read. Mappings with no file behind them show inode 0.
    if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major_number, &minor_number, &inode) !=
            3 ||
        inode == 0) {
      continue;
    }
    // The device is in hexadecimal, so fe:00 gives major number 254. The name stays empty, so an
    // output not made yet cannot match.
    const Key mapped{.device = makedev(major_number, minor_number),
                     .inode = static_cast<ino_t>(inode)};
    for (size_t i = 0; i < named.size(); ++i) {
      if (!keys[i] || !keys[i]->same_file(mapped)) continue;
      return std::string(named[i].variable) + "=\"" + printable(named[i].path) +
             "\": is a file this program runs from (the program or one of its libraries), "
             "which writing would destroy under it; name another file";
    }
  }
  return std::nullopt;
}

std::string written_by(const Settings& settings, int fd) {
  struct stat st {};
  // A terminal, a pipe or a closed descriptor gives the empty answer.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  for (const Named& output : outputs_of(settings)) {
    const std::optional<Key> key = key_of(output.path);
    if (key && key->same_file(Key{.device = st.st_dev, .inode = st.st_ino})) {
      return std::string(output.what) + " (" + output.variable + ")";
    }
  }
  return {};
}

}  // namespace pcport::output

namespace pcport {

std::string written_as(int fd) {
  // Settings in force win over the environment, which may have changed since they were read.
  if (const Settings* settings = session::settings_in_force()) {
    return output::written_by(*settings, fd);
  }
  auto parsed = parse_settings(std::getenv);
  // Settings that cannot be read stop the program at its first port access anyway.
  return std::holds_alternative<Settings>(parsed)
             ? output::written_by(std::get<Settings>(parsed), fd)
             : std::string();
}

}  // namespace pcport
