// Writes a 16-bit PCM WAV file of a few tones, the source of the sample MP3 files: mono, or
// stereo with the right channel a fifth above the left.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string_view>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

int main(int argc, char** argv) {
  const bool stereo = argc == 5 && std::string_view(argv[4]) == "stereo";
  if (argc != 4 && !stereo) {
    std::fprintf(stderr, "usage: make_tone OUT.wav SECONDS HERTZ [stereo]\n");
    return 2;
  }
  const double seconds = std::atof(argv[2]);
  const double hertz = std::atof(argv[3]);
  if (seconds <= 0 || seconds > 600 || hertz <= 0 || hertz > 20000) {
    std::fprintf(stderr, "make_tone: SECONDS must be in (0, 600] and HERTZ in (0, 20000]\n");
    return 2;
  }
  constexpr uint32_t rate = 44100;
  const auto samples = static_cast<uint32_t>(seconds * rate);
  const uint16_t channels = stereo ? 2 : 1;
  const uint32_t data_bytes = samples * 2 * channels;
  std::vector<uint8_t> wav;
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  put32(wav, 36 + data_bytes);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(wav, 16);
  put16(wav, 1);  // PCM
  put16(wav, channels);
  put32(wav, rate);
  put32(wav, rate * 2 * channels);
  put16(wav, static_cast<uint16_t>(2 * channels));
  put16(wav, 16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put32(wav, data_bytes);
  for (uint32_t i = 0; i < samples; ++i) {
    // The tone steps up a fifth each second, so the sample is easy to tell by ear.
    const double t = static_cast<double>(i) / rate;
    const double f = hertz * std::pow(1.5, std::floor(t));
    const double envelope = 0.5 * (1 - std::cos(2 * std::numbers::pi * std::fmod(t, 1.0)));
    for (uint16_t c = 0; c < channels; ++c) {
      const double v = 0.4 * envelope * std::sin(2 * std::numbers::pi * f * (1 + 0.5 * c) * t);
      put16(wav, static_cast<uint16_t>(static_cast<int16_t>(v * 32767)));
    }
  }
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
