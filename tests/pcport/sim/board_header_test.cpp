#include <gtest/gtest.h>

#include <optional>

#include "sim/mpeg_header.h"

namespace pcport::sim {
namespace {

struct HeaderCase {
  uint32_t header;
  uint32_t bytes;  // 0: no frame
  uint32_t bit_rate;
};

TEST(BoardFrameHeader, LengthAndRateForEachVersionAndLayer) {
  const HeaderCase cases[] = {
      {0xFFFB9000, 417, 128000},  // MPEG 1 layer III, 44.1 kHz
      {0xFFFB9200, 418, 128000},  //   padded
      {0xFFFBE400, 960, 320000},  // MPEG 1 layer III, 48 kHz
      {0xFFFDA400, 576, 192000},  // MPEG 1 layer II, 48 kHz
      {0xFFFFC800, 576, 384000},  // MPEG 1 layer I, 32 kHz
      {0xFFFFCA00, 580, 384000},  //   padded: one slot of four bytes
      {0xFFF38000, 208, 64000},   // MPEG 2 layer III, 22.05 kHz
      {0xFFF5E400, 960, 160000},  // MPEG 2 layer II, 24 kHz
      {0xFFF7E800, 768, 256000},  // MPEG 2 layer I, 16 kHz
      {0xFFE31800, 72, 8000},     // MPEG 2.5 layer III, 8 kHz
      {0xFFE31A00, 73, 8000},     //   padded
      {0xFFFB0000, 0, 0},         // free format: no rate to follow
      {0xFFFBF000, 0, 0},         // bit rate index 15
      {0xFFFB9C00, 0, 0},         // reserved sampling rate
      {0xFFF99000, 0, 0},         // reserved layer
      {0xFFEB9000, 0, 0},         // reserved version
      {0xFF7B9000, 0, 0},         // sync cut short
  };
  for (const HeaderCase& c : cases) {
    const std::optional<FrameInfo> frame = parse_frame_header(c.header);
    if (c.bytes == 0) {
      EXPECT_FALSE(frame) << std::hex << c.header;
      continue;
    }
    ASSERT_TRUE(frame) << std::hex << c.header;
    EXPECT_EQ(frame->bytes, c.bytes) << std::hex << c.header;
    EXPECT_EQ(frame->bit_rate, c.bit_rate) << std::hex << c.header;
  }
}

}  // namespace
}  // namespace pcport::sim
