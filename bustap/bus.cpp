#include "bus.h"

#include "pcport/lpt.h"
#include "pcport/pcport.h"
#include "select.h"

namespace bustap {
namespace {

// The other six bits of every write: all high for start, stop and command bytes, bits 2 to 5
// low for the byte shift.
constexpr uint8_t kCommandFrame = static_cast<uint8_t>(~pcport::kBoardLineBits);
constexpr uint8_t kShiftFrame = 0xC0;

void setlines(uint8_t frame, bool scl, bool sda) {
  pcport::port_write(BusPort, static_cast<uint8_t>(frame | pcport::kClockLine.level(scl) |
                                                   pcport::kDataLine.level(sda)));
}

void scllo(uint8_t frame, bool sda) {
  setlines(frame, false, sda);
}
void sclhi(uint8_t frame, bool sda) {
  setlines(frame, true, sda);
}

bool sda_high() {
  return pcport::kDataLine.reads_high(ReadBusStatus());
}

}  // namespace

// assert: nothing; leaves scl low, sda low
void BusStart() {
  sclhi(kCommandFrame, true);
  sclhi(kCommandFrame, false);  // data falls while the clock is high: start
  scllo(kCommandFrame, false);
}

// assert: nothing; leaves scl high, sda high (idle)
void BusStop() {
  scllo(kCommandFrame, false);
  sclhi(kCommandFrame, false);
  sclhi(kCommandFrame, true);  // data rises while the clock is high: stop
  sclhi(kCommandFrame, true);  // the idle level a second time
}

// assert: scl is low; leaves scl low, sda high
bool BusSendByte(uint8_t byte) {
  for (int i = 7; i >= 0; --i) {
    const bool bit = (byte >> i) & 1;
    scllo(kCommandFrame, bit);
    sclhi(kCommandFrame, bit);
    scllo(kCommandFrame, bit);
  }
  scllo(kCommandFrame, true);  // let the receiver pull the data line low
  sclhi(kCommandFrame, true);
  const bool ack = !sda_high();
  scllo(kCommandFrame, true);
  return ack;
}

// assert: scl is low; leaves scl low, sda low
uint8_t BusShiftByte(uint8_t drive) {
  uint8_t sampled = 0;
  for (int i = 7; i >= 0; --i) {
    const bool bit = (drive >> i) & 1;
    scllo(kShiftFrame, bit);
    sclhi(kShiftFrame, bit);
    sampled = static_cast<uint8_t>(sampled << 1 | (sda_high() ? 1 : 0));
    scllo(kShiftFrame, bit);
  }
  scllo(kShiftFrame, true);
  sclhi(kShiftFrame, true);
  scllo(kShiftFrame, false);
  return sampled;
}

}  // namespace bustap
