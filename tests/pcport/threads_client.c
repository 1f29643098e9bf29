/* A client whose threads each load both port libraries and make their first port access at
 * the same moment: the first access of a process starts the platform, once, whichever thread
 * comes first. Usage: threads_client THREADS. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef uint8_t (*port_entry)(void);

static pthread_barrier_t all_loaded;

/* Thread i calls PINWEAVE's READSTATUS_ when i is even, BUSTAP's LPT_ADDRESS when odd. */
static void* first_access(void* index) {
  void* pinweave = dlopen("libpinweave.so.1", RTLD_NOW | RTLD_LOCAL);
  void* bustap = dlopen("libbustap.so.1", RTLD_NOW | RTLD_LOCAL);
  if (pinweave == NULL || bustap == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    exit(1);
  }
  void* entry =
      (intptr_t)index % 2 == 0 ? dlsym(pinweave, "READSTATUS_") : dlsym(bustap, "LPT_ADDRESS");
  pthread_barrier_wait(&all_loaded);
  ((port_entry)entry)();
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int threads = atoi(argv[1]);
  pthread_t thread[64];
  if (threads < 1 || threads > 64) return 2;
  pthread_barrier_init(&all_loaded, NULL, (unsigned)threads);
  for (intptr_t i = 0; i < threads; ++i) pthread_create(&thread[i], NULL, first_access, (void*)i);
  for (int i = 0; i < threads; ++i) pthread_join(thread[i], NULL);
  return 0;
}
