/*
 * Answers a USB host the way an FTDI chip does, from the fixed values of a ChipKind and a little
 * state of its own. Control requests enter at control, which hands them to vendor or standard by
 * the type bits and cuts the reply to the length asked for. Bit modes and purges go on to the
 * engine, and bulk_in draws the engine's answers into packets. Most line settings are accepted
 * without effect, since only the latency, the configured flag and the engine's state change here.
 */
#include "ftdi_chip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace guest {

const ChipKind kFt232h = {"FT232H",          0x6014,      0x0900, usbip::Speed::high, 512,
                          "Single RS232-HS", {0x32, 0x60}};
// Differs from kFt232h only in speed and packet size: a packet carries at most 62 answers instead
// of 510, and the qualifier descriptor is refused.
const ChipKind kFt232hFullSpeed = {"FT232H",          0x6014,      0x0900, usbip::Speed::full, 64,
                                   "Single RS232-HS", {0x32, 0x60}};
const ChipKind kFt232r = {"FT232R",          0x6001,      0x0600, usbip::Speed::full, 64,
                          "FT232R USB UART", {0x01, 0x60}};

namespace {

constexpr uint16_t kVendor = 0x0403;
const char kManufacturer[] = "FTDI";

// Descriptor types, as they come in the high byte of a GET_DESCRIPTOR value.
enum : uint8_t { kDevice = 1, kConfiguration = 2, kString = 3, kQualifier = 6 };

// The vendor requests of libftdi1 (its SIO_*_REQUEST).
enum : uint8_t {
  kReset = 0x00,
  kModemControl = 0x01,
  kFlowControl = 0x02,
  kBaudRate = 0x03,
  kLineProperties = 0x04,
  kPollModemStatus = 0x05,
  kEventChar = 0x06,
  kErrorChar = 0x07,
  kSetLatency = 0x09,
  kGetLatency = 0x0A,
  kSetBitmode = 0x0B,
  kReadEeprom = 0x90,
  kWriteEeprom = 0x91,
  kEraseEeprom = 0x92,
};

uint8_t lo(uint16_t value) {
  return static_cast<uint8_t>(value);
}
uint8_t hi(uint16_t value) {
  return static_cast<uint8_t>(value >> 8);
}
// Setup fields are little-endian: the value is at 2 and the length at 6, so bytes 00 02 read as
// 0x0200.
uint16_t word(const std::array<uint8_t, 8>& setup, size_t at) {
  return static_cast<uint16_t>(setup[at] | setup[at + 1] << 8);
}

// Widens each character to UTF-16 with a zero byte, so it suits ASCII text only. The size byte
// counts the header too: "FTDI" gives 2 + 2 * 4 = 10. It holds at most 255, which limits the text
// to 126 characters.
std::vector<uint8_t> string_descriptor(const std::string& text) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 + 2 * text.size()), kString};
  for (char c : text) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
  return bytes;
}

Reply stall() {
  return {-EPIPE, {}};
}

}  // namespace

// The kind and the engine are kept by reference and must outlive the chip.
Chip::Chip(const ChipKind& kind, std::string serial, Engine& engine)
    : kind_(kind), serial_(std::move(serial)), engine_(engine) {}

// An empty result means there is no such descriptor, which standard turns into a stall.
std::vector<uint8_t> Chip::descriptor(uint8_t type, uint8_t index) const {
  switch (type) {
    case kDevice:
      // The 1, 2 and 3 near the end are the string indexes of maker, product and serial, and must
      // match the kString cases below.
      return {18,
              kDevice,
              0x00,
              0x02,
              0,
              0,
              0,
              64,
              lo(kVendor),
              hi(kVendor),
              lo(kind_.product),
              hi(kind_.product),
              lo(kind_.release),
              hi(kind_.release),
              1,
              2,
              3,
              1};
    // The 32 is the size of the whole block, 9 + 9 + 7 + 7, and has to change with any descriptor
    // added. The configuration's number is 1, the value SET_CONFIGURATION is compared with. The 45
    // counts units of 2 mA, so 90 mA.
    case kConfiguration:
      // One interface of the vendor's class with a bulk IN endpoint 0x81 and OUT 0x02.
      return {9,
              kConfiguration,
              32,
              0,
              1,
              1,
              0,
              0x80,
              45,  //
              9,
              4,
              0,
              0,
              2,
              0xFF,
              0xFF,
              0xFF,
              2,  //
              7,
              5,
              0x81,
              2,
              lo(kind_.packet),
              hi(kind_.packet),
              0,  //
              7,
              5,
              0x02,
              2,
              lo(kind_.packet),
              hi(kind_.packet),
              0};
    case kQualifier:
      // Only a high-speed device tells how it would run at the other speed.
      if (kind_.speed != usbip::Speed::high) return {};
      return {10, kQualifier, 0x00, 0x02, 0, 0, 0, 64, 1, 0};
    case kString:
      switch (index) {
        case 0:
          return {4, kString, 0x09, 0x04};  // English (United States)
        case 1:
          return string_descriptor(kManufacturer);
        case 2:
          return string_descriptor(kind_.description);
        case 3:
          return string_descriptor(serial_);
      }
  }
  return {};
}

Reply Chip::control(const std::array<uint8_t, 8>& setup) {
  Reply reply = (setup[0] & 0x60) == 0x40 ? vendor(setup) : standard(setup);
  uint16_t length = word(setup, 6);
  // Hosts often ask for the first 9 bytes of the configuration to learn its full size, then ask
  // again for all 32.
  if (reply.data.size() > length) reply.data.resize(length);
  return reply;
}

Reply Chip::standard(const std::array<uint8_t, 8>& setup) {
  uint16_t value = word(setup, 2);
  switch (setup[1]) {
    case 0x00:  // GET_STATUS
      return {0, {0, 0}};
    case 0x01:  // CLEAR_FEATURE
    case 0x03:  // SET_FEATURE
    case 0x0B:  // SET_INTERFACE
      return {};
    case 0x06: {  // GET_DESCRIPTOR
      std::vector<uint8_t> bytes = descriptor(hi(value), lo(value));
      if (bytes.empty()) return stall();
      return {0, bytes};
    }
    case 0x08:  // GET_CONFIGURATION
      return {0, {static_cast<uint8_t>(configured_ ? 1 : 0)}};
    case 0x09:  // SET_CONFIGURATION
      // Any number other than 1, including 0, leaves the chip unconfigured.
      configured_ = lo(value) == 1;
      return {};
    case 0x0A:  // GET_INTERFACE
      return {0, {0}};
  }
  std::fprintf(stderr, "usb_adapter: stalled standard request %02x %02x value %04x\n", setup[0],
               setup[1], value);
  return stall();
}

Reply Chip::vendor(const std::array<uint8_t, 8>& setup) {
  uint16_t value = word(setup, 2);
  switch (setup[1]) {
    case kReset:
      if (value != 0) engine_.purge();  // either buffer: the engine keeps both
      return {};
    case kModemControl:
    case kFlowControl:
    case kBaudRate:
    case kLineProperties:
    case kEventChar:
    case kErrorChar:
    case kWriteEeprom:
    case kEraseEeprom:
      return {};
    case kPollModemStatus:
      return {0, {kind_.modem_status[0], kind_.modem_status[1]}};
    case kSetLatency:
      // A latency of 0 is raised to 1 ms, so the hold time is never zero.
      latency_ = std::max<uint8_t>(1, lo(value));
      return {};
    case kGetLatency:
      return {0, {latency_}};
    case kSetBitmode:
      // The low byte is the pin mask and the high byte the mode: 0x0200 is MPSSE with no outputs
      // set.
      engine_.set_bitmode(lo(value), hi(value));
      return {};
    case kReadEeprom:
      return {0, {0xFF, 0xFF}};  // a blank EEPROM: the chip runs on its defaults
  }
  std::fprintf(stderr, "usb_adapter: accepted unknown vendor request %02x %02x value %04x\n",
               setup[0], setup[1], value);
  // Zeros of the full length asked for, so a host reading an unknown request gets no short answer.
  return {0, std::vector<uint8_t>(word(setup, 6))};
}

// With 600 answers ready, 512-byte packets and a length of 1024, the first packet takes 510
// answers and the second 90, which makes 604 bytes. With none ready the result is the two status
// bytes alone, and a length under 2 gives nothing.
std::vector<uint8_t> Chip::bulk_in(size_t length) {
  std::vector<uint8_t> out;
  while (out.size() + 2 <= length) {
    out.insert(out.end(), kind_.modem_status.begin(), kind_.modem_status.end());
    size_t room = std::min<size_t>(kind_.packet - 2, length - out.size());
    size_t at = out.size();
    out.resize(at + room);
    size_t took = engine_.read(out.data() + at, room);
    // Room was made for a full packet, so the part the engine did not fill is cut off again.
    out.resize(at + took);
    // A packet that is not full ends the transfer, whether the engine ran out or the length left
    // no more room.
    if (took < static_cast<size_t>(kind_.packet - 2)) break;
  }
  return out;
}

}  // namespace guest
