// Whether a file a program is about to read is one the platform writes. Compared as files
// (device and inode, through links), never by name.
#pragma once

#include "pcport/export.h"

namespace pcport {

// Whether the open file `fd` is one of the files the platform's settings name for writing:
// the capture, the trace, the report, the board state or the WAV file. A program refuses such
// a file as its input (a song, a configuration), as the platform would empty it or replace
// it. Before the first port access it answers from the settings in the environment, without
// starting the machine.
PCPORT_API bool writes_to(int fd);

}  // namespace pcport
