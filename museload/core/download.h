// The download engine: streams one file to the board through PINWEAVE at the board's pace.
// It knows no toolkit and no front end: send_file reports progress and asks whether to stop
// through TransferControl. DownloadFile is the main window's road over it; the window
// supplies its labels, bar and buttons through DownloadWindow, and the Cancel button's queue
// through the "User" rows of the binding.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "files.h"

namespace museload {

// What a running transfer tells its front end and asks of it.
class TransferControl {
 public:
  virtual ~TransferControl() = default;
  // At the top of every pass: `next_pos` (1-based) is the next byte to send of `length`.
  virtual void progress(int64_t next_pos, int64_t length) = 0;
  // Asked before every status read, so a board that never asks cannot keep it from stopping.
  virtual bool cancel_requested() = 0;
};

// machine_gone: the platform's machine went away (a USB adapter unplugged); it said why.
enum class TransferEnd { completed, cancelled, read_failed, machine_gone };

struct TransferResult {
  TransferEnd end;
  int64_t sent;  // bytes the board took, from the file's first
};

// Sends `length` bytes of the open `file` from its first to the board on the port selected
// in PINWEAVE, each byte once, waiting for the board's data request before every chunk.
TransferResult send_file(RawFile& file, int64_t length, TransferControl& control);

// What DownloadFile works on: the controls of the main window.
class DownloadWindow {
 public:
  virtual ~DownloadWindow() = default;
  virtual std::string file_name() const = 0;                // FileName, as shown to the user
  virtual std::string file_path() const = 0;                // where FileName is opened from
  virtual void set_file_info(const std::string& text) = 0;  // caption of FileInfo, repainted
  virtual void set_status(const std::string& text, bool repaint_now) = 0;  // caption of Status
  virtual void update_bar(float fraction) = 0;  // UpdateBar(Bar, fraction, True)
  virtual void set_file_button_enabled(bool enabled) = 0;
  virtual uint16_t cancel_window() const = 0;  // native handle of CancelButton
  // Whether the user has closed the window: the transfer then stops as Cancel stops it.
  virtual bool closing() const = 0;
  // Waits until input arrives for the window or `longest` has passed, whichever is first.
  virtual void wait_for_input(std::chrono::milliseconds longest) = 0;
};

// How long a board may ask for nothing before the window says so, and how long it then
// waits for input between two looks at the board.
inline constexpr std::chrono::seconds kQuietBoard{3};
inline constexpr std::chrono::milliseconds kQuietLook{100};

void DownloadFile(DownloadWindow& window);

// The clock the window's transfer times the board's silence by; tests put their own in its
// place (null: the steady clock again).
using Clock = std::chrono::steady_clock::time_point (*)();
void set_clock_for_tests(Clock clock);

// The whole percentage of a file of `length` bytes (at least 1) reached when the byte at the
// 1-based position `next_pos` is the next to send; exact for any 64-bit length.
int percent_done(int64_t next_pos, int64_t length);

}  // namespace museload
