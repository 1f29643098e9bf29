// The download engine streaming a 20 MB file to the board at instant pace, beside bare
// streaming calls on the same bytes in 256-byte chunks: the engine's own cost per chunk
// (the Cancel check, the status poll, the file read, the progress test) shows as the gap.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "binding.h"
#include "download.h"
#include "pcport/lpt.h"
#include "pcport/sim.h"
#include "quiet_window.h"
#include "settings_file.h"

namespace {

constexpr size_t kBytes = 20'000'000;

// The bytes, the file holding them, and the board on LPT1, made once for both benchmarks.
struct Stream {
  std::vector<uint8_t> bytes;
  std::filesystem::path dir;
  bench::QuietWindow window;

  Stream() : bytes(kBytes) {
    for (size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 251);
    std::string pattern = (std::filesystem::temp_directory_path() / "engine-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    window.path = (dir / "stream.mp3").string();
    std::ofstream(window.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(kBytes));
    pcport::Settings settings;
    settings.sim.pace = pcport::Pace::instant;
    pcport::sim::reset(settings);
    bench::register_empty_queue();
    museload::bound::SetPrinterAddress_(1);
    museload::PortCode = 1;
  }
  ~Stream() { std::filesystem::remove_all(dir); }
};

Stream& stream() {
  static Stream s;
  return s;
}

void bare_calls(const std::vector<uint8_t>& bytes) {
  for (size_t pos = 0; pos < kBytes;) {
    const auto count = static_cast<int32_t>(std::min<size_t>(256, kBytes - pos));
    pos += static_cast<size_t>(
        museload::bound::I2CSendByteArray_(&bytes[pos], count, pcport::kStatusRequest, 0x00));
  }
}

// Processor time of this thread: the time the machine's other work takes from it is left out.
double seconds_of(const std::function<void()>& run) {
  timespec start{}, end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  run();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// Each iteration streams the bytes both ways back to back, in turns first one way, then the
// other, so a pair shares the state of a busy machine. The iteration time is the engine's;
// "ratio" is the median over the pairs of engine time over bare time.
void BM_EngineBesideBareCalls(benchmark::State& state) {
  Stream& s = stream();
  std::vector<double> ratios;
  double bare_total = 0;
  for (auto _ : state) {
    const bool engine_first = ratios.size() % 2 == 0;
    double engine = 0;
    if (engine_first) engine = seconds_of([&] { museload::DownloadFile(s.window); });
    const double bare = seconds_of([&] { bare_calls(s.bytes); });
    if (!engine_first) engine = seconds_of([&] { museload::DownloadFile(s.window); });
    state.SetIterationTime(engine);
    bare_total += bare;
    ratios.push_back(engine / bare);
  }
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  state.counters["bare_ms"] =
      benchmark::Counter(bare_total * 1e3, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = (ratios[(n - 1) / 2] + ratios[n / 2]) / 2;
}

BENCHMARK(BM_EngineBesideBareCalls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
