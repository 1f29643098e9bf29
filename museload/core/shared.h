// MUSELOAD's shared module: the chosen port and the settings file beside the program.
#pragma once

#include <cstdint>
#include <string>

namespace museload {

extern uint8_t PortCode;      // the chosen port code, 0 = none
extern int16_t PortsPresent;  // ports-present mask offered by the port setup dialog

void LoadSettings();
void SaveSettings();

// The settings file: the program's directory followed by "/MUSELOAD.INI".
std::string settings_file_name();

}  // namespace museload
