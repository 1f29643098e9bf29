// What fake_libftdi.so, the played adapter as libftdi1.so.2, offers a program linked to it
// beside libftdi1's own names: the adapter it plays next, and its figures. The platform's
// adapter machine finds the library already loaded when it starts, so such a program drives
// the played adapter through the platform's public operations alone (as bench_ftdi does).
#pragma once

#include <cstdint>

extern "C" {

struct FakeFtdiSetup {
  bool playing = false;     // the board plays on the modelled clock; else it takes all at once
  bool full_speed = false;  // the adapter is on a full-speed port
  // An adapter with no board: it takes every command at once and answers every pin read with
  // the request up (the machine's own work alone).
  bool instant = false;
};

struct FakeFtdiFigures {
  uint64_t out_bytes;       // bulk OUT bytes since the adapter was opened
  uint64_t now_ns;          // the modelled time
  uint64_t waited_ns;       // of it, the engine's waits for the request
  uint64_t underruns;       // the board's
  uint64_t bytes_received;  // the board's
};

// For the adapter's next opening.
void fake_ftdi_set_up(const FakeFtdiSetup* setup);
// The adapter opened last.
FakeFtdiFigures fake_ftdi_figures();
}
