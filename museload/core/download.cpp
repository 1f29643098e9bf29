#include "download.h"

#include <algorithm>

#include "binding.h"
#include "board_check.h"
#include "files.h"
#include "pcport/gone.h"
#include "pcport/lpt.h"
#include "realtime.h"
#include "settings_file.h"
#include "stop_signals.h"

namespace museload {

namespace {

constexpr int32_t kChunk = 256;

std::chrono::steady_clock::time_point steady_now() {
  return std::chrono::steady_clock::now();
}
Clock now = steady_now;

constexpr const char* kLoading = "Loading ...";
constexpr const char* kQuietText =
    "The board asks for no data: set its chip up (museload-cli init)";

// The main window's side of a transfer: the bar redrawn at each whole percent, the Cancel
// button's queue read through the "User" rows. A board that asks for nothing for a while is
// named in the status line, and then looked at only between waits for the user's input.
class WindowControl : public TransferControl {
 public:
  WindowControl(DownloadWindow& window, uint16_t cancel) : window_(window), cancel_(cancel) {}

  void progress(int64_t next_pos, int64_t length) override {
    asked_at_ = now();
    if (told_quiet_) {
      told_quiet_ = false;
      window_.set_status(kLoading, true);
    }
    const int percent = percent_done(next_pos, length);
    if (percent == last_percent_) return;
    last_percent_ = percent;
    window_.update_bar(
        static_cast<float>(static_cast<double>(next_pos) / static_cast<double>(length)));
    if (percent == 100) window_.set_status("Done", false);
  }

  // A stop signal or the window closed ends the transfer as Cancel does; the window then
  // ends the program.
  bool cancel_requested() override {
    if (stop_signal() != 0 || window_.closing()) return true;
    if (now() - asked_at_ >= kQuietBoard) {
      if (!told_quiet_) {
        told_quiet_ = true;
        window_.set_status(kQuietText, true);
      }
      window_.wait_for_input(kQuietLook);
      if (stop_signal() != 0 || window_.closing()) return true;
    }
    if (bound::PeekMessage(&msg_, cancel_, 0, 0xFFFF, 0) == 0) return false;
    bound::GetMessage(&msg_, cancel_, 0, 0xFFFF);
    return msg_.message == WM_LBUTTONUP;
  }

 private:
  DownloadWindow& window_;
  const uint16_t cancel_;
  Msg msg_{};
  int last_percent_ = 0;
  std::chrono::steady_clock::time_point asked_at_ = now();
  bool told_quiet_ = false;
};

// What the status line says when no board answers on the chosen port.
std::string no_board_text(uint8_t code) {
  const pcport::LptPort* port = pcport::find_lpt_port(code);
  const std::string name =
      port != nullptr ? port->name : "the port of code " + std::to_string(code);
  return "No board answers on " + name + ": choose its port with Set LPT";
}

const char* status_text(TransferEnd end) {
  switch (end) {
    case TransferEnd::cancelled:
      return "Aborted by user";
    case TransferEnd::read_failed:
      return "Read error";
    case TransferEnd::machine_gone:
      return "Port lost";
    case TransferEnd::completed:
      break;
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

TransferResult send_file(RawFile& file, int64_t length, TransferControl& control) {
  uint8_t buffer[kChunk];
  int64_t next = 1;
  while (next <= length) {
    control.progress(next, length);
    do {
      if (control.cancel_requested()) return {TransferEnd::cancelled, next - 1};
      // A machine that went away shows the request down for good.
      if (pcport::machine_gone()) return {TransferEnd::machine_gone, next - 1};
    } while ((bound::ReadStatus_() & pcport::kStatusRequest) == 0);
    // The last chunk offers only what is left, so nothing from past the end reaches the board.
    const auto count = static_cast<int32_t>(std::min<int64_t>(kChunk, length - next + 1));
    if (file.read_at(next, buffer, static_cast<size_t>(count)) != count)
      return {TransferEnd::read_failed, next - 1};
    next += bound::I2CSendByteArray_(buffer, count, pcport::kStatusRequest, 0x00);
  }
  return {TransferEnd::completed, next - 1};
}

void set_clock_for_tests(Clock clock) {
  now = clock != nullptr ? clock : steady_now;
}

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
  window.set_status(kLoading, true);
  std::string outcome;
  try {
    if (board_answers()) {
      WindowControl control(window, cancel);
      const RealtimeThread realtime;
      outcome = status_text(send_file(file, *length, control).end);
    } else {
      outcome = no_board_text(PortCode);
    }
  } catch (const BindError&) {
    finish(file, window);
    throw;
  }
  window.set_status(outcome, false);
  finish(file, window);
}

}  // namespace museload
