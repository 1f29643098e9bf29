#include "board_check.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "binding.h"

namespace museload {

namespace {

constexpr uint16_t kChipWrite = 0x86;  // the decoder chip at bus address 0x43, to write
constexpr int kTries = 50;
constexpr auto kBetweenTries = std::chrono::milliseconds(1);

}  // namespace

bool board_answers() {
  for (int tried = 0; tried < kTries; ++tried) {
    if (tried > 0) std::this_thread::sleep_for(kBetweenTries);
    bound::I2CStart_();
    const bool acknowledged = bound::I2CSendByte_(kChipWrite) == 1;
    bound::I2CStop_();
    if (acknowledged) return true;
  }
  return false;
}

}  // namespace museload
