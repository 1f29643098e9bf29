#include "mpeg_header.h"

namespace pcport::sim {
namespace {

enum Version { mpeg25 = 0, mpeg2 = 2, mpeg1 = 3 };

// kbit/s by bit rate index; index 0 (free format) and 15 carry no rate of their own.
constexpr uint16_t kRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2 II, III
};

constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};  // MPEG 1; halved, quartered below

}  // namespace

std::optional<FrameInfo> parse_frame_header(uint32_t header) {
  if ((header & 0xFFE00000u) != 0xFFE00000u) return std::nullopt;
  const uint32_t version = (header >> 19) & 3;
  const uint32_t layer = 4 - ((header >> 17) & 3);  // 1 to 3; 4 is the reserved code
  const uint32_t rate_index = (header >> 12) & 15;
  const uint32_t rate_code = (header >> 10) & 3;
  const uint32_t padding = (header >> 9) & 1;
  if (version == 1 || layer == 4 || rate_index == 0 || rate_index == 15 || rate_code == 3) {
    return std::nullopt;
  }

  const int table = version == mpeg1 ? static_cast<int>(layer) - 1 : (layer == 1 ? 3 : 4);
  const uint32_t bit_rate = kRates[table][rate_index] * 1000u;
  const uint32_t sample_rate = kSampleRates[rate_code] >> (version == mpeg1   ? 0
                                                           : version == mpeg2 ? 1
                                                                              : 2);

  uint32_t bytes = 0;
  if (layer == 1) {
    bytes = (12 * bit_rate / sample_rate + padding) * 4;
  } else if (layer == 3 && version != mpeg1) {
    bytes = 72 * bit_rate / sample_rate + padding;  // half as many samples per frame
  } else {
    bytes = 144 * bit_rate / sample_rate + padding;
  }
  return FrameInfo{bytes, bit_rate};
}

}  // namespace pcport::sim
