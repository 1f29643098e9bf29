// Cost per byte of the streaming entry: on a machine that does nothing per access and on
// the simulated board, beside a plain loop that makes the same accesses through a volatile
// pointer. The ratios to that loop are what the library and the platform add.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "pcport/sim.h"
#include "pinweave.h"

namespace {

constexpr int32_t kBytes = 64 * 1024;

std::vector<uint8_t> payload() {
  std::mt19937 gen(7);
  std::vector<uint8_t> bytes(kBytes);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

void report_per_byte(benchmark::State& state) {
  const auto bytes = static_cast<int64_t>(state.iterations()) * kBytes;
  state.SetBytesProcessed(bytes);
  state.counters["time_per_byte"] = benchmark::Counter(
      static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: 24 stores to the data register and one load of the status register per byte.
void BM_VolatileBaseline(benchmark::State& state) {
  const std::vector<uint8_t> bytes = payload();
  static volatile uint8_t registers[2];
  for (auto _ : state) {
    for (uint8_t DByte : bytes) {
      for (int i = 1; i <= 8; ++i) {
        const uint8_t low = (DByte & 0x80) ? 0xFE : 0xFC;
        registers[0] = low;
        registers[0] = low | 0x01;
        registers[0] = low;
        DByte = static_cast<uint8_t>(DByte << 1);
      }
      // Kept in a const so the read is not written back: one load and no 25th store.
      const uint8_t status = registers[1];
      benchmark::DoNotOptimize(status);
    }
  }
  report_per_byte(state);
}

// AndMask 0 with XorMask 1 never ends the stream: every call sends all 64 KiB.
void stream(benchmark::State& state) {
  const std::vector<uint8_t> bytes = payload();
  SetPrinterAddress_(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(I2CSendByteArray_(bytes.data(), kBytes, 0x00, 0x01));
  }
  report_per_byte(state);
}

void BM_StreamNullMachine(benchmark::State& state) {
  pcport::sim::use_null_machine();
  stream(state);
}

void BM_StreamBoardInstant(benchmark::State& state) {
  pcport::Settings settings;
  settings.sim.pace = pcport::Pace::instant;
  pcport::sim::reset(settings);
  stream(state);
}

// A sample MP3 file streamed to the board at instant pace, with the sound off (0) and with
// every played byte decoded into a WAV file on /dev/null (1). Each pass ends by unplugging
// the board, which waits for the decoder, so the processor time of both threads counts.
void BM_StreamSampleInstant(benchmark::State& state) {
  std::ifstream in(BENCH_SAMPLE_MP3, std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  pcport::Settings settings;
  settings.sim.pace = pcport::Pace::instant;
  if (state.range(0) == 1) {
    settings.sim.audio = pcport::Audio::wav;
    settings.sim.audio_file = "/dev/null";
  }
  pcport::Settings none;
  none.sim.board_port = 0;
  for (auto _ : state) {
    pcport::sim::reset(settings);
    SetPrinterAddress_(1);
    benchmark::DoNotOptimize(
        I2CSendByteArray_(file.data(), static_cast<int32_t>(file.size()), 0x00, 0x01));
    pcport::sim::reset(none);
  }
  const auto bytes = static_cast<int64_t>(state.iterations() * file.size());
  state.SetBytesProcessed(bytes);
  state.counters["time_per_byte"] = benchmark::Counter(
      static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_VolatileBaseline);
BENCHMARK(BM_StreamNullMachine);
BENCHMARK(BM_StreamBoardInstant);
BENCHMARK(BM_StreamSampleInstant)->Arg(0)->Arg(1)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
