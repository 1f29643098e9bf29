// The exported entries: thin wrappers that hand on the low 8 bits of each byte argument,
// plus the pause setting, connection detection, the stored settings and load and release.
#include "i2csubs.h"

#include "pcport/lpt.h"

#pragma GCC visibility push(default)
#include "pinweave.h"
#pragma GCC visibility pop

using namespace pinweave;

namespace {

// Written by their setters and read by nothing: they change no result and no line level.
uint8_t ReadAck = 0;
uint8_t I2CMode = 0;

uint8_t low8(uint16_t slot) {
  return static_cast<uint8_t>(slot);
}

// BIOS status bit 3, "I/O error": set exactly when the port's Error input reads 0.
constexpr uint8_t kErrorBit = 0x08;

// Loop-back test of one port through the BIOS: with the data register at 0xFF the board's
// line must read high, at 0x00 low. The probe leaves the port selected; `relight` raises
// the lines again afterwards.
bool probe(uint8_t code, int16_t printer, bool relight) {
  SetPrinterAddress(code);
  DataOutAndDelay_(0xFF);
  uint8_t AckIn = PrinterStatus(printer) & kErrorBit;
  if (AckIn) return false;
  DataOutAndDelay_(0x00);
  AckIn = PrinterStatus(printer) & kErrorBit;
  if (relight) DataOutAndDelay_(0xFF);
  return AckIn != 0;
}

// Tries the ports of the mask in their fixed order and stops at the first that answers.
uint8_t find_board(uint16_t LPTsPresent, bool relight) {
  for (const pcport::LptPort& port : pcport::kLptPorts) {
    if ((LPTsPresent & port.mask_bit()) && probe(port.code, port.printer, relight))
      return port.code;
  }
  return 0;
}

// Load: the module state already holds its load values, so loading always succeeds.
[[gnu::constructor]] int LibMain() {
  return 1;
}

// The library is released when its last client closes it or its process ends; the system
// never ends under it, so the flag is 0. The port keeps the last value written.
[[gnu::destructor]] void release() {
  WEP(0);
}

}  // namespace

int16_t SetPrinterAddress_(uint16_t AddrLPT) {
  return SetPrinterAddress(low8(AddrLPT));
}
uint8_t ReadStatus_() {
  return ReadStatus();
}
uint8_t I2CReadStatus() {
  return ReadStatus() ^ 0x80;
}
void DataOut_(uint16_t Data) {
  DataOut(low8(Data));
}
void DataOutAndDelay_(uint16_t Data) {
  DataOutAndDelay(low8(Data));
}

// (Clock - 1) * 33 + 1 in 16 bits: each step of Clock adds 33 iterations.
void SetDelay_(int16_t Clock) {
  Count = static_cast<uint16_t>((Clock - 1) * 33 + 1);
}

int32_t I2CSendByteArray_(const uint8_t* ByteArray, int32_t Len, uint16_t AndMask,
                          uint16_t XorMask) {
  return I2CSendByteArray(ByteArray, Len, low8(AndMask), low8(XorMask));
}

void I2CStart_() {
  I2CStart();
}
void I2CStop_() {
  I2CStop();
}
int16_t I2CSendByte_(uint16_t DByte) {
  return I2CSendByte(low8(DByte));
}
uint8_t I2CReceiveByte_() {
  return I2CReceiveByte();
}
uint8_t I2CReceiveByteNoAck_() {
  return I2CReceiveByteNoAck();
}
uint16_t I2CReceiveByteWAck_(uint16_t Mode) {
  return I2CReceiveByteWAck(low8(Mode));
}
uint8_t SendByte_(uint16_t DByte) {
  return SendByte(low8(DByte));
}

void I2CStartInv_() {
  I2CStartInv();
}
void I2CStopInv_() {
  I2CStopInv();
}
int16_t I2CSendByteInv_(uint16_t DByte) {
  return I2CSendByteInv(low8(DByte));
}

uint8_t LPTConnection_(uint16_t LPTsPresent) {
  return find_board(LPTsPresent, true);
}
uint8_t LPTConnectionInv_(uint16_t LPTsPresent) {
  return find_board(LPTsPresent, false);
}

void SetAcknowledge_(uint16_t Ack) {
  ReadAck = low8(Ack);
}
void SetI2CMode_(uint16_t Mode) {
  I2CMode = low8(Mode);
}

int16_t WEP(int16_t bSystemExit) {
  return _WEP(bSystemExit);
}
int16_t _WEP(int16_t bSystemExit) {
  return bSystemExit;
}
int16_t ___EXPORTEDSTUB() {
  return 0;
}
