#include "output_identity.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "pcport/outputs.h"
#include "pcport/printable.h"
#include "session.h"
#include "start_folder.h"

namespace pcport::output {
namespace {

struct Named {
  const char* variable;
  const std::string& path;
};

std::vector<Named> outputs_of(const Settings& s) {
  std::vector<Named> named;
  const std::pair<const char*, const std::string*> all[] = {
      {"PCPORT_CAPTURE", &s.sim.capture},  {"PCPORT_TRACE", &s.trace},
      {"PCPORT_REPORT", &s.report},        {"PCPORT_BOARD_STATE", &s.sim.board_state},
      {"PCPORT_AUDIO", &s.sim.audio_file},
  };
  for (const auto& [variable, path] : all) {
    if (!path->empty()) named.push_back({variable, *path});
  }
  return named;
}

// What stands for the file at `path`: its device and inode when it is there, else those of
// the folder it would be made in and its name there; nothing for what is no regular file.
struct Key {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty for a file that is there
  bool operator==(const Key&) const = default;
};

std::optional<Key> key_of(const std::string& path) {
  const std::string where = from_start_folder(path);
  struct stat st {};
  if (::stat(where.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return Key{st.st_dev, st.st_ino, {}};
  }
  if (errno != ENOENT) return std::nullopt;
  const size_t slash = where.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : where.substr(0, slash + 1);
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return Key{st.st_dev, st.st_ino, where.substr(slash + 1)};
}

}  // namespace

std::optional<std::string> shared_file(const Settings& settings) {
  const std::vector<Named> named = outputs_of(settings);
  for (size_t i = 0; i < named.size(); ++i) {
    const std::optional<Key> first = key_of(named[i].path);
    if (!first) continue;
    for (size_t j = i + 1; j < named.size(); ++j) {
      if (key_of(named[j].path) != first) continue;
      return std::string(named[i].variable) + "=\"" + printable(named[i].path) + "\" and " +
             named[j].variable + "=\"" + printable(named[j].path) +
             "\" name the same file, which would be written twice over; name two files";
    }
  }
  return std::nullopt;
}

bool writes_to(const Settings& settings, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (const Named& output : outputs_of(settings)) {
    if (key_of(output.path) == Key{st.st_dev, st.st_ino, {}}) return true;
  }
  return false;
}

}  // namespace pcport::output

namespace pcport {

bool writes_to(int fd) {
  if (const Settings* settings = session::settings_in_force()) {
    return output::writes_to(*settings, fd);
  }
  auto parsed = parse_settings(std::getenv);
  // Settings that cannot be read stop the program at its first port access anyway.
  return std::holds_alternative<Settings>(parsed) &&
         output::writes_to(std::get<Settings>(parsed), fd);
}

}  // namespace pcport
