// The FTDI machine's stream, on the played adapter of the tests (no adapter here):
//   BM_MachineAlone      the machine's own work per streamed byte: building its commands and
//                        taking the answers, on an adapter that takes everything at once
//   BM_OnTheSimulatedAdapter  the same through the MPSSE interpreter and the simulated board,
//                        at instant pace: what the tests' adapter costs on top
//   BM_Play320k          a 320 kbit/s file sent as the download engine sends it (wait for the
//                        request, then 256-byte chunks) to the board playing on the modelled
//                        clock, the adapter at 1 MHz, 125 us a bulk transfer, 2 ms latency
// Counters: cmd_bytes_per_byte (bulk OUT bytes per streamed byte), underruns, lost (bytes the
// board did not take), spare (the share of the modelled time the adapter waited for the board:
// how much faster than the song the path could go), kB_per_s_possible (bytes per second of
// the modelled time the adapter was not waiting).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "ftdi/machine.h"
#include "ftdi_fake.h"

namespace {

using pcport_test::fake_library;
using pcport_test::ftdi_fake;
using pcport_test::reset_ftdi_fake;

constexpr uint16_t kData = 0x378;
constexpr size_t kChunk = 256;

std::vector<uint8_t> bytes_of(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 251);
  return bytes;
}

// An adapter that takes every command at once and answers every pin read with the request up.
uint64_t out_bytes = 0;
pcport::ftdi::Library instant_adapter() {
  pcport::ftdi::Library lib = fake_library();
  lib.write_data = [](ftdi_context*, const unsigned char* buf, int size) {
    out_bytes += static_cast<uint64_t>(size);
    // The set-up's sync asks for 0xFA 0xAA; everything else answers pins.
    if (size == 2 && buf[0] == 0xAA) ftdi_fake().engine->write(buf, 2);
    return size;
  };
  lib.read_data = [](ftdi_context*, unsigned char* buf, int size) {
    if (ftdi_fake().engine->answers_ready() > 0)
      return static_cast<int>(ftdi_fake().engine->read(buf, static_cast<size_t>(size)));
    std::fill(buf, buf + size, 0x3F);
    return size;
  };
  return lib;
}

void stream_all(const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    at += pcport::ftdi::stream(kData, bytes.data() + at, std::min(kChunk, bytes.size() - at));
  }
}

void BM_MachineAlone(benchmark::State& state) {
  reset_ftdi_fake();
  ftdi_fake().board.sim.pace = pcport::Pace::instant;
  static const pcport::ftdi::Library lib = instant_adapter();
  if (!std::holds_alternative<const pcport::Machine*>(pcport::ftdi::start({}, lib)))
    state.SkipWithError("no machine");
  const std::vector<uint8_t> bytes = bytes_of(64 * 1024);
  out_bytes = 0;
  for (auto _ : state) stream_all(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["cmd_bytes_per_byte"] =
      static_cast<double>(out_bytes) / static_cast<double>(state.iterations() * bytes.size());
  state.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(state.iterations() * bytes.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  pcport::ftdi::stop();
}
BENCHMARK(BM_MachineAlone)->Unit(benchmark::kMillisecond);

void BM_OnTheSimulatedAdapter(benchmark::State& state) {
  reset_ftdi_fake();
  ftdi_fake().board.sim.pace = pcport::Pace::instant;
  if (!std::holds_alternative<const pcport::Machine*>(pcport::ftdi::start({}, fake_library())))
    state.SkipWithError("no machine");
  const std::vector<uint8_t> bytes = bytes_of(64 * 1024);
  for (auto _ : state) stream_all(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  pcport::ftdi::stop();
}
BENCHMARK(BM_OnTheSimulatedAdapter)->Unit(benchmark::kMillisecond);

void BM_Play320k(benchmark::State& state) {
  std::ifstream in(SAMPLE_320K, std::ios::binary);
  const std::vector<uint8_t> song{std::istreambuf_iterator<char>(in), {}};
  if (song.empty()) state.SkipWithError("no sample " SAMPLE_320K);
  pcport::Summary board;
  uint64_t waited_ns = 0, total_ns = 0, out = 0;
  for (auto _ : state) {
    reset_ftdi_fake();
    ftdi_fake().board.sim.pace = pcport::Pace::virtual_clock;
    const auto built = pcport::ftdi::start({}, fake_library());
    if (!std::holds_alternative<const pcport::Machine*>(built)) state.SkipWithError("no machine");
    const pcport::Machine* machine = std::get<const pcport::Machine*>(built);
    const size_t from = ftdi_fake().writes.size();
    const uint64_t start_ns = ftdi_fake().engine->now_ns();
    const uint64_t waited_before = ftdi_fake().engine->counts().waited_ns;
    for (size_t at = 0; at < song.size();) {
      while ((machine->read(kData + 1) & pcport::kStatusRequest) == 0) {
      }
      at += machine->stream(kData, song.data() + at, std::min(kChunk, song.size() - at));
    }
    for (size_t i = from; i < ftdi_fake().writes.size(); ++i) out += ftdi_fake().writes[i].size();
    board = ftdi_fake().engine->summary();
    waited_ns += ftdi_fake().engine->counts().waited_ns - waited_before;
    total_ns += ftdi_fake().engine->now_ns() - start_ns;
    pcport::ftdi::stop();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["underruns"] = static_cast<double>(board.underruns);
  state.counters["lost"] = static_cast<double>(song.size() - board.bytes_received);
  state.counters["spare"] = static_cast<double>(waited_ns) / static_cast<double>(total_ns);
  state.counters["kB_per_s_possible"] = static_cast<double>(song.size()) * runs /
                                        (static_cast<double>(total_ns - waited_ns) / 1e9) / 1000.0;
  state.counters["cmd_bytes_per_byte"] =
      static_cast<double>(out) / (static_cast<double>(song.size()) * runs);
  state.counters["modelled_s"] = static_cast<double>(total_ns) / 1e9 / runs;
}
BENCHMARK(BM_Play320k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
