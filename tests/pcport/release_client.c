/* A client that loads a port library by name, calls one of its entries, releases it, and
 * does it all again before it ends: the platform under the library must survive the
 * release, and write its files whole at the exit. Usage: release_client LIBRARY ENTRY. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

/* An entry that reaches the port: PINWEAVE's READSTATUS_, BUSTAP's LPT_ADDRESS. */
typedef uint8_t (*port_entry)(void);

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  for (int round = 1; round <= 2; ++round) {
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
      fprintf(stderr, "round %d: %s\n", round, dlerror());
      return 1;
    }
    void* entry = dlsym(library, argv[2]);
    if (entry == NULL) {
      fprintf(stderr, "round %d: %s\n", round, dlerror());
      return 1;
    }
    ((port_entry)entry)();
    if (dlclose(library) != 0) {
      fprintf(stderr, "round %d: %s\n", round, dlerror());
      return 1;
    }
  }
  return 0;
}
