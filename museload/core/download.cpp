#include "download.h"

#include <algorithm>

#include "binding.h"
#include "files.h"
#include "pcport/lpt.h"
#include "shared.h"

namespace museload {

namespace {

constexpr int32_t kChunk = 256;

// Sends the file from its first byte to its last, each byte once; returns the text that
// tells how the transfer ended.
const char* stream(RawFile& file, int64_t length, uint16_t cancel, DownloadWindow& window) {
  uint8_t buffer[kChunk];
  Msg msg{};
  int last_percent = 0;
  for (int64_t next = 1; next <= length;) {
    const int percent = percent_done(next, length);
    if (percent != last_percent) {
      last_percent = percent;
      window.update_bar(
          static_cast<float>(static_cast<double>(next) / static_cast<double>(length)));
      if (percent == 100) window.set_status("Done", false);
    }
    // The Cancel button's queue is looked at before every status read, so a waiting board
    // never keeps the user from aborting.
    do {
      if (PeekMessage(&msg, cancel, 0, 0xFFFF, 0) != 0) {
        GetMessage(&msg, cancel, 0, 0xFFFF);
        if (msg.message == WM_LBUTTONUP) return "Aborted by user";
      }
    } while ((ReadStatus_() & pcport::kStatusRequest) == 0);
    // The last chunk offers only what is left, so nothing from past the end reaches the board.
    const auto count = static_cast<int32_t>(std::min<int64_t>(kChunk, length - next + 1));
    if (file.read_at(next, buffer, static_cast<size_t>(count)) != count) return "Read error";
    next += I2CSendByteArray_(buffer, count, pcport::kStatusRequest, 0x00);
  }
  return "Loading Completed";
}

// How a transfer that got under way ends, once its status text is set.
void finish(RawFile& file, DownloadWindow& window) {
  file.close();
  window.update_bar(1);
  window.set_file_button_enabled(true);
  change_dir(program_dir());
}

}  // namespace

int percent_done(int64_t next_pos, int64_t length) {
  return static_cast<int>(static_cast<__int128>(next_pos) * 100 / length);
}

void DownloadFile(DownloadWindow& window) {
  const std::string name = window.file_name();
  if (name.empty()) {
    change_dir(program_dir());
    return;
  }
  const std::string path = window.file_path();
  const std::optional<int64_t> length = file_length(path);
  RawFile file;
  const bool opened = length && file.open(path);
  window.set_file_info(name + ": " + std::to_string(opened ? *length : 0) + " Bytes");
  if (!opened || *length == 0) {
    window.update_bar(1);
    window.set_status(!length ? "File not found" : !opened ? "Cannot open file" : "Done", false);
    return;
  }
  if (PortCode == 0) {
    window.update_bar(0);
    window.set_status("No port selected", false);
    return;
  }
  window.set_file_button_enabled(false);
  const uint16_t cancel = window.cancel_window();
  window.update_bar(0);
  window.set_status("Loading ...", true);
  const char* outcome;
  try {
    outcome = stream(file, *length, cancel, window);
  } catch (const BindError&) {
    finish(file, window);
    throw;
  }
  window.set_status(outcome, false);
  finish(file, window);
}

}  // namespace museload
