/*
 * Checks, sets up and describes the decoder chip through the bus transactions, and words the
 * failures about it. Bus calls report a missing acknowledge as false or empty; `answer` and `set`
 * turn that into a Failure that places the chip through `where`, while `identify` hands the result
 * back. Reads and wakes go to the port already selected, so the port code given to `answer` only
 * shapes its message. `describe_header` works on its argument alone.
 */
#include "chip.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "bus.h"
#include "cli.h"
#include "polarity.h"
#include "port.h"

namespace museload::cli::chip {

namespace {

// A chip fresh from reset may not answer at once; drivers ask again after a short while.
constexpr auto kRetryPause = std::chrono::milliseconds(1);

const char* const kVersions[] = {"MPEG 2.5", "reserved version", "MPEG 2", "MPEG 1"};
const char* const kLayers[] = {"reserved layer", "layer III", "layer II", "layer I"};
const char* const kModes[] = {"stereo", "joint stereo", "dual channel", "mono"};

// kbit/s by bit rate index 1 to 14: MPEG 1 layers I, II, III, then MPEG 2 and 2.5 layer I,
// layers II and III.
const int kBitRates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
const int kSampleRates[3] = {44100, 48000, 32000};  // MPEG 1; halved for 2, quartered for 2.5

}  // namespace

const char* const kNoAnswerAdvice =
    "check that the board is powered and its cable plugged in, then run 'museload-cli init "
    "CONFIG' to set the chip up (or 'museload-cli lines' to test the cable)";

void answer(uint8_t port_code) {
  if (bus::wake(kAddress)) return;
  const std::string other = other_polarity_advice(kAddress);
  throw Failure("no chip answered " + where(port_code) + " in " + std::to_string(bus::kWakeTries) +
                " tries" + (other.empty() ? ": " + std::string(kNoAnswerAdvice) : other));
}

void set(uint8_t port_code, const char* name, uint8_t reg, uint8_t value) {
  if (bus::write(port_code, kAddress, reg, value)) return;
  char text[64];
  std::snprintf(text, sizeof text, "%s (0x%02x) = 0x%02x", name, reg, value);
  throw Failure("the chip " + where(port_code) + " did not acknowledge " + text + ": " +
                kNoAnswerAdvice);
}

Identity identify(int tries) {
  Identity identity{std::nullopt, 0};
  while (identity.tries < tries) {
    // The count goes up before the read, so it includes the one that succeeds; the pause comes
    // before the second and later reads only.
    if (identity.tries++ > 0) std::this_thread::sleep_for(kRetryPause);
    if (auto bytes = bus::read(kAddress, IDENT, 1)) {
      // A wrong value is kept, and a later read without acknowledge does not clear it, so `ident`
      // can be set though the last try went unanswered.
      identity.ident = (*bytes)[0];
      if (identity.ident == kIdentValue) break;
    }
  }
  return identity;
}

std::string describe_header(uint32_t header) {
  const unsigned version = header >> 19 & 3;
  const unsigned layer = header >> 17 & 3;
  const unsigned rate_index = header >> 12 & 15;
  const unsigned sample_index = header >> 10 & 3;
  std::string text = std::string(kVersions[version]) + ", " + kLayers[layer] + ", ";
  const bool mpeg1 = version == 3;
  // These cases have no table row or entry, so the raw index is shown. Index 0 is ruled out next
  // because the lookup subtracts 1.
  if (version == 1 || layer == 0 || rate_index == 15) {
    text += "bit rate index " + std::to_string(rate_index);
  } else if (rate_index == 0) {
    text += "free bit rate";
  } else {
    const int row = mpeg1 ? 3 - static_cast<int>(layer) : (layer == 3 ? 3 : 4);
    text += std::to_string(kBitRates[row][rate_index - 1]) + " kbit/s";
  }
  text += ", ";
  if (version == 1 || sample_index == 3) {
    text += "sample rate index " + std::to_string(sample_index);
  } else {
    // 44100 Hz becomes 22050 for MPEG 2 (version bits 2) and 11025 for MPEG 2.5 (version bits 0).
    const int divisor = mpeg1 ? 1 : version == 2 ? 2 : 4;
    text += std::to_string(kSampleRates[sample_index] / divisor) + " Hz";
  }
  return text + ", " + kModes[header >> 6 & 3];
}

std::string address_text() {
  char address[8];
  std::snprintf(address, sizeof address, "0x%02x", kAddress);
  return address;
}

std::string where(uint8_t port_code) {
  return "on " + port_name(port_code) + " at address " + address_text() +
         (bus::inverted() ? std::string(" ") + polarity_words(true) : "");
}

std::string polarity_line(uint8_t port_code, std::optional<bool> heard) {
  const std::string chip = " on " + port_name(port_code) + " at address " + address_text();
  if (!heard) return "The decoder chip does not answer" + chip + " in either polarity";
  return "The decoder chip answers" + chip + " " + polarity_words(*heard);
}

}  // namespace museload::cli::chip
