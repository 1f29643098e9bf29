// Shows the parallel ports this computer has, how the real-port machine would reach each one,
// and whether this user may have it: run it before PCPORT_MACHINE=hw. It claims each port for
// a moment and releases it again; it writes no data line.
#include <cstdio>
#include <cstdlib>

#include "pcport/listing.h"

int main() {
  pcport::PortListing listing = pcport::list_ports(std::getenv);
  std::fputs(listing.text.c_str(), stdout);
  std::fflush(stdout);
  for (const std::string& problem : listing.problems) {
    std::fprintf(stderr, "pcport_ports: %s\n", problem.c_str());
  }
  return listing.status;
}
