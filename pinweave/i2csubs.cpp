#include "i2csubs.h"

#include "pcport/lpt.h"
#include "pcport/pcport.h"

namespace pinweave {

uint16_t PrinterAdd = 0;
uint16_t StatusAdd = 0;
uint16_t Count = 1;

namespace {

// Data register values: the two lines' bits, and the other six bits kept at 1.
constexpr uint8_t kOtherBits = static_cast<uint8_t>(~pcport::kBoardLineBits);
constexpr uint8_t lines(bool scl, bool sda) {
  return kOtherBits | pcport::kClockLine.level(scl) | pcport::kDataLine.level(sda);
}
constexpr uint8_t kSclLoSdaLo = lines(false, false);
constexpr uint8_t kSclHiSdaLo = lines(true, false);
constexpr uint8_t kSclLoSdaHi = lines(false, true);
constexpr uint8_t kSclHiSdaHi = lines(true, true);
constexpr uint8_t kSclBit = pcport::kClockLine.drive;
// Behind an inverting interface every value is the normal one with both line bits flipped.
constexpr uint8_t kNormal = 0x00;
constexpr uint8_t kInverted = pcport::kBoardLineBits;
constexpr uint8_t kSdaIn = pcport::kDataLine.sense;

// Sets both lines at once and holds them for the pause.
[[gnu::always_inline]] inline void drive(uint16_t port, uint8_t lines, uint16_t count) {
  pcport::port_write(port, lines);
  pause(count);
}

// The clock-low value that puts `bit` on the data line.
[[gnu::always_inline]] inline uint8_t bit_level(bool bit, uint8_t flip) {
  return (bit ? kSclLoSdaHi : kSclLoSdaLo) ^ flip;
}

// One bit out: data set while the clock is low, valid on the rising edge and while high.
// assert: scl is low; leaves scl low, sda = bit
[[gnu::always_inline]] inline void clock_pulse(uint16_t port, bool bit, uint16_t count,
                                               uint8_t flip) {
  const uint8_t low = bit_level(bit, flip);
  drive(port, low, count);
  drive(port, low ^ kSclBit, count);
  drive(port, low, count);
}

// Eight bits out, most significant first.
// assert: scl is low; leaves scl low, sda = lowest bit of DByte
[[gnu::always_inline]] inline void byte_out(uint16_t port, uint8_t DByte, uint16_t count,
                                            uint8_t flip) {
  for (int i = 1; i <= 8; ++i) {
    clock_pulse(port, DByte & 0x80, count, flip);
    DByte = static_cast<uint8_t>(DByte << 1);
  }
}

// Ninth clock: data line at `sda_high`, clock up, the status sampled, then clock and data low.
// assert: scl is low; leaves scl low, sda low
inline uint8_t ninth_clock(uint16_t port, uint16_t status, uint16_t count, bool sda_high,
                           uint8_t flip) {
  const uint8_t low = bit_level(sda_high, flip);
  drive(port, low, count);
  drive(port, low ^ kSclBit, count);
  const uint8_t StatusACK = pcport::port_read(status);
  drive(port, kSclLoSdaLo ^ flip, count);
  return StatusACK;
}

// One bit in: clock up, the data line sampled, clock down with the data line released.
// assert: scl is low, sda released; leaves the same
inline bool clock_in(uint16_t port, uint16_t status, uint16_t count) {
  drive(port, kSclHiSdaHi, count);
  const uint8_t StatusACK = pcport::port_read(status);
  drive(port, kSclLoSdaHi, count);
  return StatusACK & kSdaIn;
}

// Releases the data line for the sender and clocks eight bits in, most significant first.
// assert: none; leaves scl low, sda released
uint8_t byte_in(uint16_t port, uint16_t status, uint16_t count) {
  drive(port, kSclLoSdaHi, count);
  uint8_t InByte = 0;
  for (int i = 1; i <= 8; ++i)
    InByte = static_cast<uint8_t>(InByte << 1 | clock_in(port, status, count));
  return InByte;
}

// Data falls while the clock is high, then the clock falls.
// assert: none; leaves scl low, sda low
void start_condition(uint8_t flip) {
  drive(PrinterAdd, kSclHiSdaHi ^ flip, Count);
  drive(PrinterAdd, kSclHiSdaLo ^ flip, Count);
  drive(PrinterAdd, kSclLoSdaLo ^ flip, Count);
}

// Clock rises with data low, then data rises while the clock is high: the bus is idle.
// assert: none; leaves scl high, sda high
void stop_condition(uint8_t flip) {
  drive(PrinterAdd, kSclLoSdaLo ^ flip, Count);
  drive(PrinterAdd, kSclHiSdaLo ^ flip, Count);
  drive(PrinterAdd, kSclHiSdaHi ^ flip, Count);
}

// A byte out and its ninth clock; the status read there has the line the receiver drove.
// assert: scl is low; leaves scl low, sda low
uint8_t send_with_ack(uint8_t DByte, uint8_t flip) {
  const uint16_t port = PrinterAdd;
  const uint16_t count = Count;
  byte_out(port, DByte, count, flip);
  return ninth_clock(port, StatusAdd, count, true, flip);
}

}  // namespace

int16_t SetPrinterAddress(uint8_t AddrLPT) {
  const pcport::LptPort* port = pcport::find_lpt_port(AddrLPT);
  if (port == nullptr) return 0;
  PrinterAdd = port->base;
  StatusAdd = PrinterAdd + 1;
  return 1;
}

void DataOut(uint8_t Data) {
  pcport::port_write(PrinterAdd, Data);
}

void DataOutAndDelay(uint8_t Data) {
  drive(PrinterAdd, Data, Count);
}

uint8_t ReadStatus() {
  return pcport::port_read(StatusAdd);
}

uint8_t PrinterStatus(int16_t Port) {
  return pcport::bios_printer_status(static_cast<unsigned>(Port));
}

// The bulk path: per byte only the 24 writes and pauses, one status read and two tests.
// The index is as wide as Len, so a buffer longer than 65,536 bytes is sent as given.
// assert: none; leaves scl low, sda = lowest bit of the last byte sent
int32_t I2CSendByteArray(const uint8_t* ByteArray, int32_t Len, uint8_t AndMask, uint8_t XorMask) {
  // A machine that can stream while the request is up takes a call that stops when it falls.
  if (AndMask == pcport::kStatusRequest && XorMask == 0 && Len > 0 && pcport::port_streams()) {
    return static_cast<int32_t>(
        pcport::port_stream(PrinterAdd, ByteArray, static_cast<size_t>(Len)));
  }
  const uint16_t port = PrinterAdd;
  const uint16_t status = StatusAdd;
  const uint16_t count = Count;
  int32_t j = 0;
  uint8_t StatusACK;
  do {
    byte_out(port, ByteArray[j], count, kNormal);
    StatusACK = pcport::port_read(status);
    ++j;
  } while (j < Len && (StatusACK & AndMask) != XorMask);
  return j;
}

void I2CStart() {
  start_condition(kNormal);
}
void I2CStop() {
  stop_condition(kNormal);
}
void I2CStartInv() {
  start_condition(kInverted);
}
void I2CStopInv() {
  stop_condition(kInverted);
}

// The receiver acknowledges by holding the data line low during the ninth clock.
int16_t I2CSendByte(uint8_t DByte) {
  return (send_with_ack(DByte, kNormal) & kSdaIn) == 0;
}

// Behind the inverting interface a low line reads back as status bit 3 set.
int16_t I2CSendByteInv(uint8_t DByte) {
  return (send_with_ack(DByte, kInverted) & kSdaIn) != 0;
}

// assert: none; leaves scl low, sda released
uint8_t I2CReceiveByteNoAck() {
  return byte_in(PrinterAdd, StatusAdd, Count);
}

// Mode 0 leaves the data line high on the ninth clock (no acknowledge), any other Mode
// pulls it low; bit 8 of the result is the level read there.
// assert: none; leaves scl low, sda low
uint16_t I2CReceiveByteWAck(uint8_t Mode) {
  const uint16_t port = PrinterAdd;
  const uint16_t status = StatusAdd;
  const uint16_t count = Count;
  const uint8_t InByte = byte_in(port, status, count);
  const uint8_t StatusACK = ninth_clock(port, status, count, Mode == 0, kNormal);
  return static_cast<uint16_t>(InByte | ((StatusACK & kSdaIn) ? 0x100 : 0));
}

// assert: none; leaves scl low, sda low
uint8_t I2CReceiveByte() {
  return static_cast<uint8_t>(I2CReceiveByteWAck(0));
}

// The eight clock pulses back to back, with no pause at all.
// assert: scl is low; leaves scl low, sda = lowest bit of DByte
uint8_t SendByte(uint8_t DByte) {
  const uint16_t port = PrinterAdd;
  for (int i = 1; i <= 8; ++i) {
    const uint8_t low = bit_level(DByte & 0x80, kNormal);
    pcport::port_write(port, low);
    pcport::port_write(port, low ^ kSclBit);
    pcport::port_write(port, low);
    DByte = static_cast<uint8_t>(DByte << 1);
  }
  return 0;
}

}  // namespace pinweave
