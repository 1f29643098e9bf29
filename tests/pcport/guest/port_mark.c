/* Runs as root inside the guest, around each run of a scenario: writes a mark to the data
 * register at 0x378 straight through the I/O port, so the host can cut the emulator's port
 * trace into the runs. "begin N" writes 0x6D N 0x6D, "end N" writes 0x6E N 0x6E; no program
 * under test writes these. No driver is needed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "begin") != 0 && strcmp(argv[1], "end") != 0)) {
    fprintf(stderr, "usage: port_mark begin|end N\n");
    return 64;
  }
  unsigned char mark = strcmp(argv[1], "begin") == 0 ? 0x6D : 0x6E;
  unsigned char n = (unsigned char)strtoul(argv[2], NULL, 0);
  if (ioperm(0x378, 1, 1) != 0) {
    perror("port_mark: ioperm");
    return 1;
  }
  outb(mark, 0x378);
  outb(n, 0x378);
  outb(mark, 0x378);
  return 0;
}
