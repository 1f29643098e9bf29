// The entry types of pinweave.h, for clients that bind by name, checked against the entries'
// own prototypes: a type that drifts from its entry stops the build, not a client's call.
#include <type_traits>

#include "pinweave.h"

// The address of an entry has its full pointer type, so a changed result width or parameter type
// fails here, while a renamed parameter does not.
static_assert(std::is_same_v<pw_fn_SetPrinterAddress, decltype(&SetPrinterAddress_)>);
static_assert(std::is_same_v<pw_fn_ReadStatus, decltype(&ReadStatus_)>);
static_assert(std::is_same_v<pw_fn_I2CReadStatus, decltype(&I2CReadStatus)>);
static_assert(std::is_same_v<pw_fn_DataOut, decltype(&DataOut_)>);
static_assert(std::is_same_v<pw_fn_DataOutAndDelay, decltype(&DataOutAndDelay_)>);
// Clock is signed, unlike the 16-bit slots that carry byte arguments.
static_assert(std::is_same_v<pw_fn_SetDelay, decltype(&SetDelay_)>);
// Both masks must stay 16 bits wide here, although the routine behind the entry takes 8-bit ones.
static_assert(std::is_same_v<pw_fn_I2CSendByteArray, decltype(&I2CSendByteArray_)>);
static_assert(std::is_same_v<pw_fn_I2CStart, decltype(&I2CStart_)>);
static_assert(std::is_same_v<pw_fn_I2CStop, decltype(&I2CStop_)>);
static_assert(std::is_same_v<pw_fn_I2CSendByte, decltype(&I2CSendByte_)>);
static_assert(std::is_same_v<pw_fn_I2CReceiveByte, decltype(&I2CReceiveByte_)>);
static_assert(std::is_same_v<pw_fn_I2CReceiveByteNoAck, decltype(&I2CReceiveByteNoAck_)>);
// The result needs 16 bits, unlike the two receive entries above: bit 8 carries the ninth clock's
// level, so byte 0xA5 with the line high comes back as 0x1A5.
static_assert(std::is_same_v<pw_fn_I2CReceiveByteWAck, decltype(&I2CReceiveByteWAck_)>);
static_assert(std::is_same_v<pw_fn_SendByte, decltype(&SendByte_)>);
static_assert(std::is_same_v<pw_fn_I2CStartInv, decltype(&I2CStartInv_)>);
static_assert(std::is_same_v<pw_fn_I2CStopInv, decltype(&I2CStopInv_)>);
static_assert(std::is_same_v<pw_fn_I2CSendByteInv, decltype(&I2CSendByteInv_)>);
static_assert(std::is_same_v<pw_fn_LPTConnection, decltype(&LPTConnection_)>);
static_assert(std::is_same_v<pw_fn_LPTConnectionInv, decltype(&LPTConnectionInv_)>);
static_assert(std::is_same_v<pw_fn_SetAcknowledge, decltype(&SetAcknowledge_)>);
static_assert(std::is_same_v<pw_fn_SetI2CMode, decltype(&SetI2CMode_)>);
static_assert(std::is_same_v<pw_fn_WEP, decltype(&WEP)>);
// A type is named pw_fn_ plus the entry's name, so the entry's own leading underscores add to the
// prefix's: two here, four below.
static_assert(std::is_same_v<pw_fn__WEP, decltype(&_WEP)>);
static_assert(std::is_same_v<pw_fn____EXPORTEDSTUB, decltype(&___EXPORTEDSTUB)>);
