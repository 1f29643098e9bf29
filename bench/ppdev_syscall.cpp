// What a system call per port access costs, measured on a null device: the price ppdev adds
// to each register access of the real-port machine, beside the in-process dispatch alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "pcport/lpt.h"
#include "pcport/pcport.h"
#include "pcport/sim.h"

namespace {

class NullDevice {
 public:
  NullDevice() : fd_(::open("/dev/null", O_RDWR | O_CLOEXEC)) {}
  ~NullDevice() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The request ppdev gets for a status read; /dev/null refuses it after the full round trip.
void ioctl_per_access(benchmark::State& state) {
  NullDevice device;
  unsigned char status = 0;
  for (auto _ : state) benchmark::DoNotOptimize(::ioctl(device.fd(), PPRSTATUS, &status));
}
BENCHMARK(ioctl_per_access);

void read_per_access(benchmark::State& state) {
  NullDevice device;
  char byte = 0;
  for (auto _ : state) benchmark::DoNotOptimize(::read(device.fd(), &byte, 1));
}
BENCHMARK(read_per_access);

// One streamed byte: 24 data register writes and one status read, each a system call.
void streamed_byte_by_ioctl(benchmark::State& state) {
  NullDevice device;
  unsigned char value = 0xFF;
  for (auto _ : state) {
    for (int i = 0; i < 24; ++i) benchmark::DoNotOptimize(::ioctl(device.fd(), PPWDATA, &value));
    benchmark::DoNotOptimize(::ioctl(device.fd(), PPRSTATUS, &value));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(streamed_byte_by_ioctl);

// The same accesses through the platform's dispatch onto a machine that does nothing.
void streamed_byte_by_dispatch(benchmark::State& state) {
  pcport::sim::use_null_machine();
  for (auto _ : state) {
    for (int i = 0; i < 24; ++i) pcport::port_write(pcport::kPort378, 0xFF);
    benchmark::DoNotOptimize(pcport::port_read(pcport::kPort378 + 1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(streamed_byte_by_dispatch);

}  // namespace

BENCHMARK_MAIN();
