// Whether a file a program is about to read is one the platform writes. Compared as files
// (device and inode, through links), never by name.
#pragma once

#include <string>

#include "pcport/export.h"

namespace pcport {

// Which of the files the platform's settings name for writing the open file `fd` is, in
// words: "the capture file (PCPORT_CAPTURE)", the trace, the report, the board state or the
// sound file; empty when it is none of them. A program refuses such a file as its input (a
// song, a configuration), naming the clash, as the platform would empty it or replace it. It
// asks before its first port access, which opens the outputs: then this answers from the
// settings in the environment, without starting the machine.
PCPORT_API std::string written_as(int fd);

}  // namespace pcport
