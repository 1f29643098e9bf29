// The parallel ports of this computer as the real-port machine would find them: the listing
// every port diagnostic prints, so that they all say the same.
#pragma once

#include <string>
#include <vector>

#include "pcport/export.h"
#include "pcport/settings.h"

namespace pcport {

struct PortListing {
  std::string text;                   // for standard output
  std::vector<std::string> problems;  // for standard error, one message each
  int status = 0;  // 0: ports stand for the addresses; 1: none does; 2: cannot list them at all
};

// Each port with its base address and device file, the access method it would get and
// whether this user may open it; which port stands for 0x378, 0x278 and 0x3BC under
// PCPORT_MAP; and the BIOS table the machine would report. Each port is claimed for a
// moment and released again; no line is written. The settings are read through `getenv`.
PCPORT_API PortListing list_ports(const EnvLookup& getenv);

}  // namespace pcport
