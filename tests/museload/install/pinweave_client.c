/* A program of the library's users, built against an installed PINWEAVE: streams FILE to the
 * board on LPT1 in 256-byte chunks, each offered once the board asks for data, as MUSELOAD
 * does, and prints the number of bytes sent. */
#include <stdio.h>

#include "pinweave.h"

enum { kRequest = 0x10, kChunk = 256 };

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pinweave_client FILE\n");
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (file == NULL) {
    perror(argv[1]);
    return 1;
  }
  if (SetPrinterAddress_(1) != 1) return 1;
  uint8_t chunk[kChunk];
  long sent = 0;
  size_t got;
  while ((got = fread(chunk, 1, kChunk, file)) > 0) {
    for (size_t pos = 0; pos < got;) {
      while ((ReadStatus_() & kRequest) == 0) {
      }
      pos += (size_t)I2CSendByteArray_(chunk + pos, (int32_t)(got - pos), kRequest, 0x00);
    }
    sent += (long)got;
  }
  fclose(file);
  printf("sent %ld bytes\n", sent);
  return 0;
}
