// Settings of the PC that stands under the libraries, read once from the environment.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "pcport/export.h"
#include "pcport/lpt.h"

namespace pcport {

// One kind per row of the table of machines (src/backends.cpp).
enum class MachineKind { sim, hw, ftdi };
enum class Pace { realtime, virtual_clock, instant };
enum class Audio { none, play, wav };  // where the board's sound goes

// Behaviours of the simulated board that only tests ask for.
enum class RequestMode { normal, held_low, drop_after };
enum class BusFault { none, never_ack, hold_data_low };

// The simulated PC's board (PCPORT_BOARD, PCPORT_PACE, PCPORT_BUFFER, PCPORT_LOW_WATER,
// PCPORT_I2C, PCPORT_CAPTURE, PCPORT_BOARD_STATE, PCPORT_VCD, PCPORT_AUDIO). The tests' modelled
// adapters wire the same board to their pins.
struct SimSettings {
  uint16_t board_port = kPort378;  // data register of the board's port; 0 = no board
  bool inverted = false;           // board behind an interface that inverts both lines
  bool cold = false;               // the board's chip starts as after a reset, not set up
  uint32_t cold_unanswered = 3;    // address bytes a cold chip leaves unacknowledged
  Pace pace = Pace::realtime;
  uint32_t buffer = 512;  // board input buffer, bytes
  // Bytes left in the buffer at which the board raises its request again after it fell;
  // below `buffer`; none given: three quarters of it, rounded down.
  std::optional<uint32_t> low_water;
  uint8_t i2c_address = 0x43;  // 7-bit bus address of the decoder
  std::string capture;         // file for the received stream, empty = none
  std::string board_state;     // file the board's chip state comes from and goes to, or none
  std::string vcd;             // file for the board's lines as a Value Change Dump, or none
  Audio audio = Audio::none;
  std::string audio_file;  // the WAV file, with Audio::wav

  // Behaviours of the board that only tests ask for; no variable sets them.
  RequestMode request = RequestMode::normal;
  uint64_t drop_after_bytes = 0;  // with RequestMode::drop_after
  BusFault bus_fault = BusFault::none;
};

// The real-port machine.
struct HwSettings {
  std::string port_map;  // PCPORT_MAP, raw text: the machine checks it as it starts
};

// The USB adapter's machine.
struct FtdiSettings {
  std::string adapter;       // PCPORT_FTDI, raw text: which adapter
  uint16_t port = kPort378;  // PCPORT_FTDI_PORT: the port the adapter stands in for
};

struct Settings {
  MachineKind machine = MachineKind::sim;  // PCPORT_MACHINE
  // PCPORT_BIOS, the BIOS table every machine reports.
  std::array<uint16_t, 3> bios = {kPort378, kPort278, 0};
  bool bios_set = false;  // PCPORT_BIOS was given (the real ports derive the table otherwise)
  std::string trace;      // PCPORT_TRACE: file for the trace, empty = none
  std::string report;     // PCPORT_REPORT: file for the summary at exit, empty = none

  // Each machine's own; the others ignore them.
  SimSettings sim;
  HwSettings hw;
  FtdiSettings ftdi;
};

// A machine PCPORT_MACHINE can name, for help texts: one per kind, in the order of the table
// of machines.
struct MachineName {
  MachineKind kind;
  const char* word;  // in PCPORT_MACHINE: "hw"
  const char* help;  // what it is: "the real ports"
  bool lists;        // the port listing (listing.h) shows what it finds on this computer
};
PCPORT_API std::span<const MachineName> machine_names();

// Reads the settings through `getenv` (a stand-in for std::getenv in tests). On a bad
// value, the text names the variable, the value and what is accepted.
using EnvLookup = std::function<const char*(const char*)>;
PCPORT_API std::variant<Settings, std::string> parse_settings(const EnvLookup& getenv);

}  // namespace pcport
