/* A program of the library's users, built against an installed BUSTAP: prints the printer
 * ports the BIOS lists and the port on which the board answers. */
#include <stdio.h>

#include "bustap.h"

int main(void) {
  printf("LPT_ADDRESS %u LPTCONNECTION %u\n", LPT_ADDRESS(), LPTCONNECTION(7));
  return 0;
}
