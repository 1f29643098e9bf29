// MUSELOAD's main window: the MP3 files of the start directory, the logo, the chosen file's
// name and length, the progress bar, the status line, and the buttons for the port setup,
// the file-open dialog and Cancel.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "download.h"
#include "filelistbox.h"
#include "messagequeue.h"
#include "picturebox.h"

namespace museload {

class frmDownLoad : public QWidget, private DownloadWindow {
 public:
  // Creates the controls and runs the load step. When PINWEAVE cannot be bound the load step
  // throws BindError, before the window has been shown.
  explicit frmDownLoad(QWidget* parent = nullptr);

  QString FileName;  // the file to download: a full path, or an entry of the file list

  void UpdateBar(PictureBox& pic, float sngPercent, bool fBorderCase = false);

  // What the platform said as it started (whether the board's sound has an output), in the
  // file line until the first file is chosen; nothing when it said nothing.
  void tell_platform(const std::string& said);

 private:
  void bntLPT_Click();
  void FileButton_Click();
  void fileMP3_DblClick();
  void Form_Load();

  // Sends FileName, opened from `path`, while all other input to the program waits.
  void download(const QString& path);

  std::string file_name() const override;
  std::string file_path() const override;
  void set_file_info(const std::string& text) override;
  void set_status(const std::string& text, bool repaint_now) override;
  void update_bar(float fraction) override;
  void set_file_button_enabled(bool enabled) override;
  uint16_t cancel_window() const override;
  bool closing() const override;
  void wait_for_input(std::chrono::milliseconds longest) override;
  // Status holds one line in its own box; a longer text takes the room between the two
  // buttons beside it, on as many lines as it needs.
  void fit_status();

  FileListBox* fileMP3;
  PictureBox* pctLogo;
  QPushButton* bntLPT;
  PictureBox* Bar;
  QPushButton* FileButton;
  QPushButton* CancelButton;
  QLabel* FileInfo;
  QLabel* Status;
  QString path_;  // where FileName is opened from
  QRect status_box_;
  const TransferInput* input_ = nullptr;  // while a transfer runs
};

}  // namespace museload
