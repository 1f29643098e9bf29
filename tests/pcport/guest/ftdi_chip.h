// The USB side of an FTDI chip as libftdi1 meets it: its descriptors, the standard and vendor
// control requests, and the bulk endpoints, where every IN packet begins with the two modem
// status bytes. What the bulk OUT bytes do on the pins is the engine's business.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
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
extern const ChipKind kFt232hFullSpeed;  // on a USB 1.1 port, a hub or a KVM that only has that
extern const ChipKind kFt232r;           // no MPSSE

// The chip's engine behind the bulk endpoints, which takes the OUT bytes on a way of its own
// and has the answers the IN packets carry.
class Engine {
 public:
  virtual ~Engine() = default;
  // The bit mode libftdi sets: `mode` 0 resets, 2 is MPSSE; `mask` has a bit set per output.
  virtual void set_bitmode(uint8_t mask, uint8_t mode) = 0;
  // Drops the commands not run yet and the answers not read yet.
  virtual void purge() = 0;
  // Answers that may go to the host now.
  virtual size_t ready() = 0;
  virtual size_t read(uint8_t* out, size_t max) = 0;
};

struct Reply {
  int32_t status = 0;  // 0, or -EPIPE for a stall
  std::vector<uint8_t> data;
};

class Chip {
 public:
  Chip(const ChipKind& kind, std::string serial, Engine& engine);

  Reply control(const std::array<uint8_t, 8>& setup);
  // The packets of one IN transfer of `length`: each the status bytes and as many of the
  // engine's answers as fit; a short packet ends the transfer, as on the bus.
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
  uint8_t latency_ = 16;
  bool configured_ = false;
};

}  // namespace guest
