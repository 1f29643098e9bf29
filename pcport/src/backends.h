// The machines libpcport can stand on. Each machine has a folder of its own (sim/, hw/,
// ftdi/) and brings one Backend; backends.cpp has one row per machine kind. The session
// starts, counts and stops a machine, the settings take its word and the port listing asks
// it what it finds, only through its Backend.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "pcport/listing.h"
#include "pcport/pcport.h"
#include "pcport/settings.h"
#include "pcport/summary.h"

namespace pcport {

// A machine, or why it cannot be had; nothing has reached any port either way.
using Built = std::variant<const Machine*, std::string>;

struct Backend {
  // Its word in PCPORT_MACHINE, and what it is, for the help: "hw", "the real ports".
  const char* name;
  const char* help;
  // Builds the machine from the settings, with the files it writes besides the trace and the
  // report. They are opened before the machine is built, so that one that cannot be written
  // stops the start, and a machine that cannot be had leaves them as they were.
  Built (*start)(const Settings& settings);
  // Takes the machine down: it writes what is left of its files and lets go of its ports.
  // Called once for each start that built a machine, before the next start or at exit.
  void (*stop)();
  // What the machine counted, for the report at exit; read before stop(). Null for a machine
  // that cannot count: its report is zeros.
  Summary (*summary)() = nullptr;
  // At the program's end, before the report: lets what the machine does by itself come to
  // its end (the simulated board at realtime pace plays what it holds). Null for a machine
  // that does nothing by itself.
  void (*settle)() = nullptr;
  // What this computer offers the machine, for the port listing (pcport/listing.h), touching
  // no line; `chosen` when the settings name this machine, which then says which it would
  // use. Its problems and status count only when chosen. Null for a machine that stands on
  // nothing of this computer.
  PortListing (*list)(const Settings& settings, bool chosen) = nullptr;
};

struct BackendRow {
  MachineKind kind;
  const Backend* backend;
};

// Every machine, one row per kind, in the order the listing and the help give them.
std::span<const BackendRow> backends();

// The Backend of the machine of `kind`.
const Backend& backend(MachineKind kind);

// Writes vanish, reads return 0xFF: the cost of the dispatch alone, for benchmarks.
const Machine* null_machine();

}  // namespace pcport
