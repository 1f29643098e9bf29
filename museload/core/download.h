// The download engine: streams one file to the board through PINWEAVE at the board's pace.
// It knows no toolkit; the main window supplies its labels, bar and buttons through
// DownloadWindow, and the Cancel button's queue through the "User" rows of the binding.
#pragma once

#include <cstdint>
#include <string>

namespace museload {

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
};

void DownloadFile(DownloadWindow& window);

// The whole percentage of a file of `length` bytes (at least 1) reached when the byte at the
// 1-based position `next_pos` is the next to send; exact for any 64-bit length.
int percent_done(int64_t next_pos, int64_t length);

}  // namespace museload
