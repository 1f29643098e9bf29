#include "settings_file.h"

#include "files.h"

namespace museload {

uint8_t PortCode = 0;
int16_t PortsPresent = 0;

namespace {
constexpr const char* kFileName = "MUSELOAD.INI";
}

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

// A failed write is silent and leaves the previous file as it was. The user's own folder
// is made when the file first goes there.
void SaveSettings() {
  const std::string name = settings_file_name();
  make_private_dirs(name.substr(0, name.rfind('/')));
  write_number_line(name, PortCode);
}

}  // namespace museload
