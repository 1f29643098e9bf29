// The decoder chip's registers as a program reaches them through the library's entries, and
// what libmpg123 finds in a file, to hold the chip's registers against.
#pragma once

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pinweave.h"
#include "support/files.h"
#include "support/wait.h"

namespace pinweave_test {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kChipWrite = 0x86;
constexpr uint16_t kChipRead = 0x87;
constexpr uint8_t kRequestBit = 0x10;  // status bit 4

// Register numbers as the chip's documentation gives them.
enum : uint8_t {
  VERSION = 0x00,
  IDENT = 0x01,
  REQ_POL = 0x0C,
  ERROR_CODE = 0x0F,
  SOFT_RESET = 0x10,
  PLAY = 0x13,
  MUTE = 0x14,
  DATA_REQ_ENABLE = 0x18,
  SYNCSTATUS = 0x40,
  HEAD_H = 0x43,
  DLA = 0x46,
  DLB = 0x47,
  DRA = 0x48,
  DRB = 0x49,
  FRAME_CNT_L = 0x67,
  AVERAGE_BITRATE = 0x6A,
  SOFTVERSION = 0x71,
  RUN = 0x72,
};

// Start, address, register, values, stop; true when every byte was acknowledged.
inline bool chip_write(uint8_t index, const Bytes& values) {
  I2CStart_();
  bool acked = I2CSendByte_(kChipWrite) == 1;
  if (acked) acked = I2CSendByte_(index) == 1;
  for (uint8_t value : values) acked = acked && I2CSendByte_(value) == 1;
  I2CStop_();
  return acked;
}

// Names the register, then reads `count` registers from it after a repeated start.
inline Bytes chip_read(uint8_t index, int count) {
  I2CStart_();
  EXPECT_EQ(I2CSendByte_(kChipWrite), 1);
  EXPECT_EQ(I2CSendByte_(index), 1);
  I2CStart_();
  EXPECT_EQ(I2CSendByte_(kChipRead), 1);
  Bytes values;
  for (int i = 0; i < count; ++i) values.push_back(I2CReceiveByteWAck_(i + 1 < count) & 0xFF);
  I2CStop_();
  return values;
}

inline uint8_t chip_read(uint8_t index) {
  return chip_read(index, 1)[0];
}

// FRAME_CNT, 24 bits low byte first.
inline uint32_t chip_frame_count() {
  const Bytes b = chip_read(FRAME_CNT_L, 3);
  return b[0] | b[1] << 8 | b[2] << 16;
}

inline uint32_t chip_header() {
  const Bytes b = chip_read(HEAD_H, 3);
  return static_cast<uint32_t>(b[0]) << 16 | b[1] << 8 | b[2];
}

inline Bytes read_bytes(const std::string& path) {
  const std::string bytes = support::read_file(path);
  return Bytes(bytes.begin(), bytes.end());
}

// Streams bytes as the desktop program does: each chunk once the request is up, resumed where
// the board stopped taking.
inline void stream_bytes(const uint8_t* bytes, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    ASSERT_TRUE(support::within_wall(std::chrono::minutes(1),
                                     [] { return (ReadStatus_() & kRequestBit) != 0; }))
        << "the board's request for byte " << sent << " of " << size;
    const auto len = static_cast<int32_t>(std::min<size_t>(256, size - sent));
    sent += static_cast<size_t>(I2CSendByteArray_(bytes + sent, len, kRequestBit, 0x00));
  }
}

inline void stream_bytes(const Bytes& bytes) {
  stream_bytes(bytes.data(), bytes.size());
}

// The frames libmpg123 finds in a whole file, the file's first frame (an info frame to
// libmpg123) counted as the chip counts it.
struct FileFrames {
  uint32_t count = 0;
  uint32_t last_header = 0;
  uint64_t kbit_sum = 0;
  std::vector<int> bit_rates;  // kbit/s of each frame
};

inline FileFrames frames_of(const Bytes& file) {
  FileFrames frames;
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
  mpg123_open_feed(mh);
  mpg123_feed(mh, file.data(), file.size());
  for (;;) {
    const int result = mpg123_framebyframe_next(mh);
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    unsigned long header = 0;
    unsigned char* body = nullptr;
    size_t body_bytes = 0;
    mpg123_framedata(mh, &header, &body, &body_bytes);
    mpg123_frameinfo info{};
    mpg123_info(mh, &info);
    ++frames.count;
    frames.last_header = static_cast<uint32_t>(header);
    frames.kbit_sum += static_cast<uint64_t>(info.bitrate);
    frames.bit_rates.push_back(info.bitrate);
  }
  mpg123_delete(mh);
  return frames;
}

}  // namespace pinweave_test
