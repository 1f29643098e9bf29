/* A client written in C: the public header compiles as C and its declarations reach the
 * entries by their exported names. */
#include "pinweave.h"

/* Selects the port of `code` and sends all `len` bytes; -1 when the code is unknown. */
int32_t c_client_stream(uint16_t code, const uint8_t* bytes, int32_t len) {
  if (SetPrinterAddress_(code) != 1) return -1;
  return I2CSendByteArray_(bytes, len, 0x00, 0x01);
}
