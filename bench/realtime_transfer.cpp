// A real-time transfer of a sample file to the simulated board, sent the two ways the
// programs send it: the stream demo's loop (poll the status, stream the chunk) and the
// download engine (the same, with a look at the Cancel button's queue before every status
// read). Each run takes as long as the song plays. Reported per run:
//   cpu_pct        processor time of the process (getrusage) over wall time, in percent
//   underruns      the board's count of gaps: its buffer played empty and more came
//   worst_delay_us longest time from the request rising to the next byte in the buffer
//   lowest_left    fewest bytes left in the buffer when the sender saw the request back
//   waits_per_s    status reads that found the request down, per second of the transfer
//   lost           bytes of the file the board did not take
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binding.h"
#include "download.h"
#include "pcport/lpt.h"
#include "pcport/sim.h"
#include "quiet_window.h"
#include "settings_file.h"

namespace {

constexpr uint16_t kStatus = pcport::kPort378 + 1;
constexpr uint8_t kRequest = pcport::kStatusRequest;
constexpr uint64_t kNever = UINT64_MAX;

// A machine between the libraries and the simulated one that looks at the board after
// every status read, one per streamed byte.
struct Observer {
  const pcport::Machine* inner = nullptr;
  uint64_t received = 0;  // bytes the board had taken at the last status read
  uint64_t rises_at = kNever;
  bool waited = false;  // a read found the request down since the sender last saw it up
  uint64_t worst_delay_us = 0;
  uint64_t lowest_left = kNever;
  uint64_t waits = 0;
};

Observer observer;

uint8_t observed_read(uint16_t address) {
  const uint8_t value = observer.inner->read(address);
  if (address != kStatus) return value;
  const uint64_t now = pcport::sim::now_us();
  const pcport::Summary board = pcport::sim::summary();
  Observer& o = observer;
  if (board.bytes_received > o.received && o.rises_at != kNever) {
    o.worst_delay_us = std::max(o.worst_delay_us, now - o.rises_at);
    o.rises_at = kNever;
  }
  if ((value & kRequest) == 0) {
    ++o.waits;
    o.waited = true;
    if (o.rises_at == kNever) o.rises_at = pcport::sim::request_rises_at_us();
  } else if (o.waited) {
    o.waited = false;
    o.lowest_left = std::min(o.lowest_left, board.buffered);
  }
  o.received = board.bytes_received;
  return value;
}

pcport::Machine observing;

void observe() {
  observer = Observer{};
  observer.inner = pcport::active;
  observing = *pcport::active;
  observing.read = observed_read;
  pcport::active = &observing;
}

std::vector<uint8_t> contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The stream demo's loop over the bound entries.
void demo_loop(const std::string& path) {
  const std::vector<uint8_t> bytes = contents(path);
  for (size_t pos = 0; pos < bytes.size();) {
    while ((museload::bound::ReadStatus_() & kRequest) == 0) {
    }
    const auto len = static_cast<int32_t>(std::min<size_t>(256, bytes.size() - pos));
    pos +=
        static_cast<size_t>(museload::bound::I2CSendByteArray_(&bytes[pos], len, kRequest, 0x00));
  }
}

void engine(const std::string& path) {
  bench::QuietWindow window;
  window.path = path;
  museload::DownloadFile(window);
}

// The board the PCPORT_* variables describe (its buffer and low-water mark, say), on LPT1
// at realtime pace.
pcport::Settings board_settings() {
  auto parsed = pcport::parse_settings(std::getenv);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "bench_realtime: %s\n", error->c_str());
    std::exit(2);
  }
  pcport::Settings settings = std::get<pcport::Settings>(parsed);
  settings.machine = pcport::MachineKind::sim;
  settings.sim.board_port = 0x378;
  settings.sim.pace = pcport::Pace::realtime;
  return settings;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void BM_RealtimeTransfer(benchmark::State& state, void (*send)(const std::string&),
                         const char* path) {
  bench::register_empty_queue();
  const auto size = static_cast<uint64_t>(contents(path).size());
  for (auto _ : state) {
    pcport::sim::reset(board_settings());
    museload::bound::SetPrinterAddress_(1);
    museload::PortCode = 1;
    observe();
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    send(path);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    state.SetIterationTime(wall);
    const pcport::Summary board = pcport::sim::summary();
    state.counters["cpu_pct"] = 100 * cpu / wall;
    state.counters["underruns"] = static_cast<double>(board.underruns);
    state.counters["worst_delay_us"] = static_cast<double>(observer.worst_delay_us);
    state.counters["lowest_left"] = static_cast<double>(observer.lowest_left);
    state.counters["waits_per_s"] = static_cast<double>(observer.waits) / wall;
    state.counters["lost"] = static_cast<double>(size - board.bytes_received);
  }
}

BENCHMARK_CAPTURE(BM_RealtimeTransfer, demo_loop_128k, demo_loop, SAMPLE_128K)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RealtimeTransfer, demo_loop_320k, demo_loop, SAMPLE_320K)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RealtimeTransfer, engine_128k, engine, SAMPLE_128K)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RealtimeTransfer, engine_320k, engine, SAMPLE_320K)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
