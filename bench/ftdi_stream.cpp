// The FTDI machine's stream, on the played adapter of the tests (no adapter here), which this
// program has linked as libftdi1.so.2: the platform's adapter machine finds it loaded when it
// starts, and the benchmarks drive the machine through the platform's public operations.
//   BM_MachineAlone      the machine's own work per streamed byte: building its commands and
//                        taking the answers, on an adapter that takes everything at once
//   BM_OnTheSimulatedAdapter  the same through the MPSSE interpreter and the simulated board,
//                        at instant pace: what the tests' adapter costs on top
//   BM_Play320k/0, /1    a 320 kbit/s file sent as the download engine sends it (wait for the
//                        request, then 256-byte chunks) to the board playing on the modelled
//                        clock, behind the timed adapter on a high-speed (/0) or a full-speed
//                        (/1) port
// Counters: cmd_bytes_per_byte (bulk OUT bytes per streamed byte), underruns, lost (bytes the
// board did not take), spare (the share of the modelled time the adapter waited for the board:
// how much faster than the song the path could go), kB_per_s_possible (bytes per second of
// the modelled time the adapter was not waiting).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "fake_libftdi.h"
#include "pcport/lpt.h"
#include "pcport/pcport.h"
#include "pcport/settings.h"
#include "pcport/sim.h"

namespace {

constexpr uint16_t kData = pcport::kPort378;
constexpr size_t kChunk = 256;

std::vector<uint8_t> bytes_of(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 251);
  return bytes;
}

// The adapter machine on the played adapter `setup` makes.
void start_machine(const FakeFtdiSetup& setup) {
  fake_ftdi_set_up(&setup);
  pcport::Settings settings;
  settings.machine = pcport::MachineKind::ftdi;
  pcport::sim::reset(settings);
}

void stream_all(const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    at += pcport::active->stream(kData, bytes.data() + at, std::min(kChunk, bytes.size() - at));
  }
}

void BM_MachineAlone(benchmark::State& state) {
  start_machine({.instant = true});
  const std::vector<uint8_t> bytes = bytes_of(64 * 1024);
  const uint64_t out_before = fake_ftdi_figures().out_bytes;
  for (auto _ : state) stream_all(bytes);
  const double streamed = static_cast<double>(state.iterations() * bytes.size());
  state.SetBytesProcessed(static_cast<int64_t>(streamed));
  state.counters["cmd_bytes_per_byte"] =
      static_cast<double>(fake_ftdi_figures().out_bytes - out_before) / streamed;
  state.counters["ns_per_byte"] =
      benchmark::Counter(streamed, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                         benchmark::Counter::kIs1000);
  pcport::sim::use_null_machine();
}
BENCHMARK(BM_MachineAlone)->Unit(benchmark::kMillisecond);

void BM_OnTheSimulatedAdapter(benchmark::State& state) {
  start_machine({});
  const std::vector<uint8_t> bytes = bytes_of(64 * 1024);
  for (auto _ : state) stream_all(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  pcport::sim::use_null_machine();
}
BENCHMARK(BM_OnTheSimulatedAdapter)->Unit(benchmark::kMillisecond);

void BM_Play320k(benchmark::State& state) {
  std::ifstream in(SAMPLE_320K, std::ios::binary);
  const std::vector<uint8_t> song{std::istreambuf_iterator<char>(in), {}};
  if (song.empty()) state.SkipWithError("no sample " SAMPLE_320K);
  FakeFtdiFigures figures{};
  uint64_t waited_ns = 0, total_ns = 0, out = 0;
  for (auto _ : state) {
    start_machine({.playing = true, .full_speed = state.range(0) == 1});
    const FakeFtdiFigures before = fake_ftdi_figures();
    for (size_t at = 0; at < song.size();) {
      while ((pcport::port_read(kData + 1) & pcport::kStatusRequest) == 0) {
      }
      at += pcport::active->stream(kData, song.data() + at, std::min(kChunk, song.size() - at));
    }
    figures = fake_ftdi_figures();
    out += figures.out_bytes - before.out_bytes;
    waited_ns += figures.waited_ns - before.waited_ns;
    total_ns += figures.now_ns - before.now_ns;
    pcport::sim::use_null_machine();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["underruns"] = static_cast<double>(figures.underruns);
  state.counters["lost"] = static_cast<double>(song.size() - figures.bytes_received);
  state.counters["spare"] = static_cast<double>(waited_ns) / static_cast<double>(total_ns);
  state.counters["kB_per_s_possible"] = static_cast<double>(song.size()) * runs /
                                        (static_cast<double>(total_ns - waited_ns) / 1e9) / 1000.0;
  state.counters["cmd_bytes_per_byte"] =
      static_cast<double>(out) / (static_cast<double>(song.size()) * runs);
  state.counters["modelled_s"] = static_cast<double>(total_ns) / 1e9 / runs;
}
BENCHMARK(BM_Play320k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
