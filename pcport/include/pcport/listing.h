// What this computer offers the machines that stand on it, the parallel ports and the USB
// adapters, as those machines would find them: the listing every port diagnostic prints, so
// that they all say the same.
#pragma once

#include <string>
#include <vector>

#include "pcport/export.h"
#include "pcport/settings.h"

namespace pcport {

struct PortListing {
  std::string text;                   // for standard output
  std::vector<std::string> problems;  // for standard error, one message each
  // The chosen machine's, or the parallel ports' when it stands on nothing here: 0 it would
  // find what it needs; 1 it would not; 2 it cannot look (or a setting is wrong).
  int status = 0;
};

// Each parallel port with its base address and device file, the access method it would get
// and whether this user may open it; which port stands for each address the programs use
// under PCPORT_MAP; the BIOS table the real-port machine would report; then, where libftdi1
// is installed, each USB adapter, and with PCPORT_MACHINE=ftdi the one it would use. Each
// port is claimed for a moment and released again, no adapter is opened, no line is
// written. The settings are read through `getenv`; returns the listing, never fails.
PCPORT_API PortListing list_ports(const EnvLookup& getenv);

}  // namespace pcport
