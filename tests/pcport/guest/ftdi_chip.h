// The USB side of an FTDI chip as libftdi1 meets it: its descriptors, the standard and vendor
// control requests, and the bulk endpoints, where every IN packet begins with the two modem
// status bytes. What the bulk OUT bytes do on the pins is the engine's business.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "usbip_link.h"

namespace guest {

struct ChipKind {
  const char* name;
  uint16_t product;
  uint16_t release;  // bcdDevice, from which libftdi1 tells the chip type
  usbip::Speed speed;
  uint16_t packet;  // the bulk endpoints' packet size
  const char* description;
  std::array<uint8_t, 2> modem_status;
};

extern const ChipKind kFt232h;
extern const ChipKind kFt232r;  // no MPSSE

// What the pins do with the bulk OUT bytes.
class Engine {
 public:
  virtual ~Engine() = default;
  // The bit mode libftdi sets: 0 resets, 2 is MPSSE; `directions` has a bit set per output.
  virtual void set_bitmode(uint8_t mode, uint8_t directions) = 0;
  // Takes the bytes of one OUT transfer and appends what they read back to `replies`.
  virtual void write(std::span<const uint8_t> bytes, std::vector<uint8_t>& replies) = 0;
  virtual uint8_t pins() = 0;
};

struct Reply {
  int32_t status = 0;  // 0, or -EPIPE for a stall
  std::vector<uint8_t> data;
};

class Chip {
 public:
  Chip(const ChipKind& kind, std::string serial, Engine& engine);

  Reply control(const std::array<uint8_t, 8>& setup, std::span<const uint8_t> data);
  void bulk_out(std::span<const uint8_t> bytes);
  bool has_pending() const { return !pending_.empty(); }
  // The packets of one IN transfer of `length`: each the status bytes and as much of what is
  // pending as fits; a short packet ends the transfer, as on the bus.
  std::vector<uint8_t> bulk_in(size_t length);
  // How long the chip holds an IN transfer it has nothing for before it sends the status.
  std::chrono::milliseconds latency() const { return std::chrono::milliseconds(latency_); }
  const ChipKind& kind() const { return kind_; }
  bool configured() const { return configured_; }

 private:
  Reply standard(const std::array<uint8_t, 8>& setup);
  Reply vendor(const std::array<uint8_t, 8>& setup);
  std::vector<uint8_t> descriptor(uint8_t type, uint8_t index) const;

  const ChipKind& kind_;
  std::string serial_;
  Engine& engine_;
  std::deque<uint8_t> pending_;
  uint8_t latency_ = 16;
  bool configured_ = false;
};

}  // namespace guest
