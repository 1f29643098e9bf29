// The port routines, buffer streaming and bus signalling of the library: plain functions
// over one selected port and one pause length, shared by every caller.
#pragma once

#include <cstdint>

namespace pinweave {

extern uint16_t PrinterAdd;  // data register of the selected port; 0 = none selected yet
extern uint16_t StatusAdd;   // status register of the selected port, PrinterAdd + 1
extern uint16_t Count;       // pause length in iterations; 0 stands for 65,536

// The pause loop: `tick` runs once per iteration, a 16-bit countdown so that 0 gives 65,536.
template <class Tick>
inline void pause_with(uint16_t count, Tick tick) {
  uint16_t n = count;
  do tick(n);
  while (--n != 0);
}

// Busy wait of `count` iterations with no port access and no system call; the empty asm
// makes every iteration opaque, so the compiler keeps the whole loop.
[[gnu::always_inline]] inline void pause(uint16_t count) {
  pause_with(count, [](uint16_t& n) { asm volatile("" : "+r"(n)); });
}

// Selects the port of a port code (low 8 bits): 1 if the code is known, else 0 and no change.
int16_t SetPrinterAddress(uint8_t AddrLPT);
void DataOut(uint8_t Data);
void DataOutAndDelay(uint8_t Data);
uint8_t ReadStatus();
uint8_t PrinterStatus(int16_t Port);  // BIOS printer status of printer 0 to 2, unchanged

int32_t I2CSendByteArray(const uint8_t* ByteArray, int32_t Len, uint8_t AndMask, uint8_t XorMask);

void I2CStart();
void I2CStop();
int16_t I2CSendByte(uint8_t DByte);
uint8_t I2CReceiveByte();
uint8_t I2CReceiveByteNoAck();
uint16_t I2CReceiveByteWAck(uint8_t Mode);
uint8_t SendByte(uint8_t DByte);

void I2CStartInv();
void I2CStopInv();
int16_t I2CSendByteInv(uint8_t DByte);

}  // namespace pinweave
