// The chosen port and MUSELOAD.INI, the settings file that keeps it (MUSELOAD's shared module).
#pragma once

#include <cstdint>
#include <string>

namespace museload {

extern uint8_t PortCode;      // the chosen port code, 0 = none
extern int16_t PortsPresent;  // ports-present mask offered by the port setup dialog

void LoadSettings();
void SaveSettings();

// SaveSettings for a program that tells its user: why the file was not written (as
// strerror words), or empty when it was. A file in place is written as it is: a link's
// target where it lies, with its mode, its owner and its other names; a file this user may
// not write, or a folder in its place, stays as it is.
std::string save_settings();

// Why LoadSettings found no port code in a file that is there ("could not be read
// (Permission denied)", "holds no port code ..."), or empty when it found one or there is
// no file.
std::string settings_problem();

// The settings file: MUSELOAD.INI in the program's directory when it is there or this user
// may write that directory; otherwise in the user's configuration folder, under
// museload/ (where an installed program, whose directory is the system's, keeps it).
std::string settings_file_name();

}  // namespace museload
