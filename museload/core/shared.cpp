#include "shared.h"

#include "files.h"

namespace museload {

uint8_t PortCode = 0;
int16_t PortsPresent = 0;

std::string settings_file_name() {
  return program_dir() + "/MUSELOAD.INI";
}

// No file, an unreadable one or a field that is no number 0..255 leaves "None".
void LoadSettings() {
  PortCode = 0;
  if (auto code = read_first_number(settings_file_name())) PortCode = *code;
}

// A failed write is silent and leaves the previous file as it was.
void SaveSettings() {
  write_number_line(settings_file_name(), PortCode);
}

}  // namespace museload
