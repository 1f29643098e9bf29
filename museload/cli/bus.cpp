#include "bus.h"

#include <chrono>
#include <thread>

#include "bustap.h"
#include "pinweave.h"

namespace museload::cli::bus {

namespace {

constexpr uint8_t kRead = 0x01;     // last bit of the address byte
constexpr uint16_t kFastProbe = 1;  // BUSTAP's delay factor: its later probes wait 1 pass

uint8_t write_byte(uint8_t address) {
  return static_cast<uint8_t>(address << 1);
}

// Every byte but the last is acknowledged, which asks the device for the next.
std::vector<uint8_t> receive(size_t count) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i + 1 < count; ++i) bytes[i] = static_cast<uint8_t>(I2CReceiveByteWAck_(1));
  if (count > 0) bytes[count - 1] = I2CReceiveByte_();
  return bytes;
}

}  // namespace

bool probe(uint8_t address) {
  I2CStart_();
  const bool answered = I2CSendByte_(write_byte(address)) == 1;
  I2CStop_();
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
  I2CStart_();
  const bool answered = I2CSendByte_(write_byte(address) | kRead) == 1;
  if (answered) receive(1);
  I2CStop_();
  return answered;
}

std::optional<std::vector<uint8_t>> read(uint8_t address, uint8_t first, size_t count) {
  std::vector<uint8_t> bytes;
  I2CStart_();
  bool answered = I2CSendByte_(write_byte(address)) == 1 && I2CSendByte_(first) == 1;
  if (answered) {
    I2CStart_();  // repeated start
    answered = I2CSendByte_(write_byte(address) | kRead) == 1;
  }
  if (answered) bytes = receive(count);
  I2CStop_();
  if (!answered) return std::nullopt;
  return bytes;
}

std::optional<std::vector<uint8_t>> read_next(uint8_t address, size_t count) {
  std::vector<uint8_t> bytes;
  I2CStart_();
  const bool answered = I2CSendByte_(write_byte(address) | kRead) == 1;
  if (answered) bytes = receive(count);
  I2CStop_();
  if (!answered) return std::nullopt;
  return bytes;
}

bool write(uint8_t port_code, uint8_t address, uint8_t reg, uint8_t value) {
  return COMMANDOUT(port_code, write_byte(address), reg, value, kFastProbe) == 1;
}

bool write_block(uint8_t address, uint8_t first, std::span<const uint8_t> values) {
  I2CStart_();
  bool answered = I2CSendByte_(write_byte(address)) == 1 && I2CSendByte_(first) == 1;
  for (size_t i = 0; answered && i < values.size(); ++i) answered = I2CSendByte_(values[i]) == 1;
  I2CStop_();
  return answered;
}

}  // namespace museload::cli::bus
