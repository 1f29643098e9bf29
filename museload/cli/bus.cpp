#include "bus.h"

#include <chrono>
#include <thread>

#include "bustap.h"
#include "pcport/lpt.h"
#include "pinweave.h"

namespace museload::cli::bus {

namespace {

constexpr uint8_t kRead = 0x01;     // last bit of the address byte
constexpr uint16_t kFastProbe = 1;  // BUSTAP's delay factor: its later probes wait 1 pass

// Data register levels as the normal cable has them, the bits that reach no line kept high.
constexpr uint8_t kClock = pcport::kClockLine.drive;
constexpr uint8_t kDataHigh = static_cast<uint8_t>(~kClock);  // clock low, data released
constexpr uint8_t kDataLow = kDataHigh & ~pcport::kDataLine.drive;

bool lines_inverted = false;

uint8_t write_byte(uint8_t address) {
  return static_cast<uint8_t>(address << 1);
}

void start() {
  lines_inverted ? I2CStartInv_() : I2CStart_();
}

void stop() {
  lines_inverted ? I2CStopInv_() : I2CStop_();
}

bool send(uint8_t byte) {
  return (lines_inverted ? I2CSendByteInv_(byte) : I2CSendByte_(byte)) == 1;
}

// A byte in behind an inverting interface, clocked here: PINWEAVE has no inverted read. Every
// level driven and read back is the opposite of the normal one.
// assert: scl low; leaves scl low, sda low
uint8_t receive_inverted(bool acknowledge) {
  const auto drive = [](uint8_t level) { DataOutAndDelay_(level ^ pcport::kBoardLineBits); };
  uint8_t byte = 0;
  drive(kDataHigh);
  for (int bit = 0; bit < 8; ++bit) {
    drive(kDataHigh | kClock);
    byte = static_cast<uint8_t>(byte << 1 |
                                pcport::kDataLine.through_inverter().reads_high(ReadStatus_()));
    drive(kDataHigh);
  }
  const uint8_t ninth = acknowledge ? kDataLow : kDataHigh;
  drive(ninth);
  drive(ninth | kClock);
  drive(kDataLow);
  return byte;
}

// Every byte but the last is acknowledged, which asks the device for the next.
std::vector<uint8_t> receive(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    const bool more = i + 1 < count;
    bytes[i] = lines_inverted
                   ? receive_inverted(more)
                   : static_cast<uint8_t>(more ? I2CReceiveByteWAck_(1) : I2CReceiveByte_());
  }
  return bytes;
}

}  // namespace

void set_inverted(bool behind_inverter) {
  lines_inverted = behind_inverter;
}

bool inverted() {
  return lines_inverted;
}

bool probe(uint8_t address) {
  start();
  const bool answered = send(write_byte(address));
  stop();
  return answered;
}

bool wake(uint8_t address, int tries) {
  for (int tried = 0; tried < tries; ++tried) {
    if (tried > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (probe(address)) return true;
  }
  return false;
}

bool probe_read(uint8_t address) {
  start();
  const bool answered = send(write_byte(address) | kRead);
  if (answered) receive(1);
  stop();
  return answered;
}

std::optional<std::vector<uint8_t>> read(uint8_t address, uint8_t first, size_t count) {
  std::vector<uint8_t> bytes;
  start();
  bool answered = send(write_byte(address)) && send(first);
  if (answered) {
    start();  // repeated start
    answered = send(write_byte(address) | kRead);
  }
  if (answered) bytes = receive(count);
  stop();
  if (!answered) return std::nullopt;
  return bytes;
}

std::optional<std::vector<uint8_t>> read_next(uint8_t address, size_t count) {
  std::vector<uint8_t> bytes;
  start();
  const bool answered = send(write_byte(address) | kRead);
  if (answered) bytes = receive(count);
  stop();
  if (!answered) return std::nullopt;
  return bytes;
}

bool write(uint8_t port_code, uint8_t address, uint8_t reg, uint8_t value) {
  // BUSTAP's command knows one polarity only.
  if (lines_inverted) return write_block(address, reg, std::span<const uint8_t>(&value, 1));
  return COMMANDOUT(port_code, write_byte(address), reg, value, kFastProbe) == 1;
}

bool write_block(uint8_t address, uint8_t first, std::span<const uint8_t> values) {
  start();
  bool answered = send(write_byte(address)) && send(first);
  for (size_t i = 0; answered && i < values.size(); ++i) answered = send(values[i]);
  stop();
  return answered;
}

}  // namespace museload::cli::bus
