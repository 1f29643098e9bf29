/* PINWEAVE: two-wire bus signalling and buffer streaming over a PC parallel port.
 *
 * Every entry carries its upper-case exported name. An 8-bit argument travels in a 16-bit
 * slot and only its low 8 bits count; results have the widths the entries give. The library
 * keeps one selected port and one pause length for all of its callers, takes no lock, and
 * expects calls that never overlap. */
#ifndef PINWEAVE_H
#define PINWEAVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Port selection and raw access, by port code: kLptPorts in pcport/lpt.h gives each code's
 * registers. SetPrinterAddress_ returns 1, or 0 (the selection kept) for a code that names
 * no port; ReadStatus_ returns the selected port's status register. */
int16_t SetPrinterAddress_(uint16_t AddrLPT) __asm__("SETPRINTERADDRESS_");
uint8_t ReadStatus_(void) __asm__("READSTATUS_");
uint8_t I2CReadStatus(void) __asm__("I2CREADSTATUS"); /* status with bit 7 complemented */
void DataOut_(uint16_t Data) __asm__("DATAOUT_");
void DataOutAndDelay_(uint16_t Data) __asm__("DATAOUTANDDELAY_");
void SetDelay_(int16_t Clock) __asm__("SETDELAY_"); /* pause = 33 * Clock - 32 iterations */

/* Streams Len bytes, stopping early after the first byte whose status read gives
 * (status & AndMask) == XorMask; returns the number of bytes sent: at least 1 on a port. A
 * machine that streams by itself (the USB adapter, for the masks 0x10 and 0x00) waits for the
 * request before every byte, the first too, and returns 0 when the request never rose or the
 * machine is gone. */
int32_t I2CSendByteArray_(const uint8_t* ByteArray, int32_t Len, uint16_t AndMask,
                          uint16_t XorMask) __asm__("I2CSENDBYTEARRAY_");

/* Bus signalling, normal polarity. The send routines return 1 when the receiver
 * acknowledged; I2CReceiveByteWAck_ adds 256 when the data line read high on the ninth
 * clock. */
void I2CStart_(void) __asm__("I2CSTART_");
void I2CStop_(void) __asm__("I2CSTOP_");
int16_t I2CSendByte_(uint16_t DByte) __asm__("I2CSENDBYTE_");
uint8_t I2CReceiveByte_(void) __asm__("I2CRECEIVEBYTE_");
uint8_t I2CReceiveByteNoAck_(void) __asm__("I2CRECEIVEBYTENOACK_");
uint16_t I2CReceiveByteWAck_(uint16_t Mode) __asm__("I2CRECEIVEBYTEWACK_");
uint8_t SendByte_(uint16_t DByte) __asm__("SENDBYTE_"); /* no pauses; always 0 */

/* Bus signalling behind an interface that inverts both lines. */
void I2CStartInv_(void) __asm__("I2CSTARTINV_");
void I2CStopInv_(void) __asm__("I2CSTOPINV_");
int16_t I2CSendByteInv_(uint16_t DByte) __asm__("I2CSENDBYTEINV_");

/* Finds the port the board answers on among those in the mask (bit N-1 for LPTN; LPT1 is
 * tried at each of its addresses, in the order of kLptPorts in pcport/lpt.h), leaves it
 * selected and returns its port code, or 0. */
uint8_t LPTConnection_(uint16_t LPTsPresent) __asm__("LPTCONNECTION_");
uint8_t LPTConnectionInv_(uint16_t LPTsPresent) __asm__("LPTCONNECTIONINV_");

/* Stored settings that change nothing. */
void SetAcknowledge_(uint16_t Ack) __asm__("SETACKNOWLEDGE_");
void SetI2CMode_(uint16_t Mode) __asm__("SETI2CMODE_");

/* Load and release handling: WEP and _WEP return their argument, ___EXPORTEDSTUB 0. */
int16_t WEP(int16_t bSystemExit) __asm__("WEP");
int16_t _WEP(int16_t bSystemExit) __asm__("_WEP");
int16_t ___EXPORTEDSTUB(void) __asm__("___EXPORTEDSTUB");

/* Entry types, for clients that bind at run time. */
typedef int16_t (*pw_fn_SetPrinterAddress)(uint16_t AddrLPT);
typedef uint8_t (*pw_fn_ReadStatus)(void);
typedef uint8_t (*pw_fn_I2CReadStatus)(void);
typedef void (*pw_fn_DataOut)(uint16_t Data);
typedef void (*pw_fn_DataOutAndDelay)(uint16_t Data);
typedef void (*pw_fn_SetDelay)(int16_t Clock);
typedef int32_t (*pw_fn_I2CSendByteArray)(const uint8_t* ByteArray, int32_t Len, uint16_t AndMask,
                                          uint16_t XorMask);
typedef void (*pw_fn_I2CStart)(void);
typedef void (*pw_fn_I2CStop)(void);
typedef int16_t (*pw_fn_I2CSendByte)(uint16_t DByte);
typedef uint8_t (*pw_fn_I2CReceiveByte)(void);
typedef uint8_t (*pw_fn_I2CReceiveByteNoAck)(void);
typedef uint16_t (*pw_fn_I2CReceiveByteWAck)(uint16_t Mode);
typedef uint8_t (*pw_fn_SendByte)(uint16_t DByte);
typedef void (*pw_fn_I2CStartInv)(void);
typedef void (*pw_fn_I2CStopInv)(void);
typedef int16_t (*pw_fn_I2CSendByteInv)(uint16_t DByte);
typedef uint8_t (*pw_fn_LPTConnection)(uint16_t LPTsPresent);
typedef uint8_t (*pw_fn_LPTConnectionInv)(uint16_t LPTsPresent);
typedef void (*pw_fn_SetAcknowledge)(uint16_t Ack);
typedef void (*pw_fn_SetI2CMode)(uint16_t Mode);
typedef int16_t (*pw_fn_WEP)(int16_t bSystemExit);
typedef int16_t (*pw_fn__WEP)(int16_t bSystemExit);
typedef int16_t (*pw_fn____EXPORTEDSTUB)(void);

#ifdef __cplusplus
}
#endif

#endif /* PINWEAVE_H */
