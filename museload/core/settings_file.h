// The chosen port and MUSELOAD.INI, the settings file that keeps it (MUSELOAD's shared module).
#pragma once

#include <cstdint>
#include <string>

namespace museload {

extern uint8_t PortCode;      // the chosen port code, 0 = none
extern int16_t PortsPresent;  // ports-present mask offered by the port setup dialog

void LoadSettings();
void SaveSettings();

// The settings file: MUSELOAD.INI in the program's directory when it is there or this user
// may write that directory; otherwise in the user's configuration folder, under
// museload/ (where an installed program, whose directory is the system's, keeps it).
std::string settings_file_name();

}  // namespace museload
