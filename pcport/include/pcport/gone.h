// Whether the machine in force is gone: a USB adapter unplugged or without power. It has said
// so on stderr in one line; from then on its status reads show the request down and its
// streams take nothing, so a sender that waits for the request asks this to stop waiting.
#pragma once

#include "pcport/export.h"

namespace pcport {

PCPORT_API bool machine_gone();

}  // namespace pcport
