/*
 * Builds the main window and hands it to the transfer code as its display and source of input. The
 * file dialog and the file list both set FileName and end in download(), which stays inside
 * DownloadFile() until the transfer is over; meanwhile the DownloadWindow overrides give it the
 * path and show file, status and progress. path_ has to be set before that call, and input_ points
 * to a local of download(), so it is null outside a transfer. A BindError from a transfer is
 * reported there, while one from the load step leaves the constructor.
 */
#include "frmdownload.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>
#include <algorithm>
#include <optional>

#include "binding.h"
#include "centerform.h"
#include "failure.h"
#include "fileopendialog.h"
#include "files.h"
#include "frmlpt.h"
#include "messagequeue.h"
#include "pcport/lpt.h"
#include "pictures.h"
#include "settings_file.h"
#include "twips.h"
#include "updatebar.h"
#include "windowframe.h"

namespace museload {

namespace {

// Returns the control under its own type, so one expression can make, name and place it and still
// be assigned to a typed member. The parent given to the control's constructor owns it and deletes
// it.
template <typename Control>
Control* place(Control* control, const char* name, QRect at) {
  control->setObjectName(name);
  control->setGeometry(at);
  return control;
}

QLabel* label(QWidget* parent, const char* name, QRect at, const QString& text,
              Qt::Alignment alignment) {
  QLabel* control = place(new QLabel(text, parent), name, at);
  // Without this, a text that looks like HTML, which a file name may, would be shown as formatted
  // text.
  control->setTextFormat(Qt::PlainText);
  control->setAlignment(alignment | Qt::AlignTop);
  return control;
}

// A caption holds one line: a control character of a file name in it (a newline, an
// escape) shows as the replacement character.
QString one_line(const std::string& text) {
  QString line = QString::fromStdString(text);
  for (QChar& c : line) {
    if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
  }
  return line;
}

}  // namespace

frmDownLoad::frmDownLoad(QWidget* parent) : QWidget(parent, Qt::Window | kFixedDialogFrame) {
  setObjectName("frmDownLoad");
  setWindowTitle("STA013 MP3 DOWNLOAD");
  setWindowIcon(program_icon());
  set_fixed_grey_client(this, 8835, 1980);

  const auto at = [this](int left, int top, int width, int height) {
    return twips_rect(this, left, top, width, height);
  };
  fileMP3 = place(new FileListBox("*.mp3", this), "fileMP3", at(6840, 180, 1875, 1620));
  pctLogo = place(new PictureBox(this), "pctLogo", at(120, 120, 1530, 990));
  pctLogo->set_back_color(kLightGrey);
  pctLogo->set_picture(logo_picture());
  bntLPT = place(new QPushButton("&Set LPT", this), "bntLPT", at(120, 1320, 1035, 435));
  Bar = place(new PictureBox(this), "Bar", at(1740, 600, 5000, 500));
  QFont bar_font("MS Sans Serif");
  bar_font.setPointSizeF(9.75);
  bar_font.setWeight(QFont::Bold);
  Bar->setFont(bar_font);
  FileButton = place(new QPushButton("&File", this), "FileButton", at(2040, 1320, 1035, 435));
  // Cancel has no click handler: a running transfer watches for a release over it.
  CancelButton = place(new QPushButton("&Cancel", this), "CancelButton", at(5520, 1320, 1050, 435));
  FileInfo = label(this, "FileInfo", at(1740, 180, 4995, 300), "", Qt::AlignLeft);
  // Kept so that fit_status() can put the label back after a long text has widened it.
  status_box_ = at(3300, 1200, 1995, 300);
  Status = label(this, "Status", status_box_, "Download file", Qt::AlignHCenter);

  // The two pictures show only: the keyboard passes them by.
  setTabOrder(CancelButton, FileButton);
  setTabOrder(FileButton, bntLPT);
  setTabOrder(bntLPT, fileMP3);
  CancelButton->setFocus();
  draw_focus_from_start(this);

  connect(bntLPT, &QPushButton::clicked, this, &frmDownLoad::bntLPT_Click);
  connect(FileButton, &QPushButton::clicked, this, &frmDownLoad::FileButton_Click);
  connect(fileMP3, &QListWidget::itemDoubleClicked, this, &frmDownLoad::fileMP3_DblClick);
  fileMP3->on_enter = [this] { fileMP3_DblClick(); };
  // Last, because it centres the window by the size set above. A BindError thrown here leaves the
  // constructor, and the QWidget base then deletes the controls already made.
  Form_Load();
}

void frmDownLoad::UpdateBar(PictureBox& pic, float sngPercent, bool fBorderCase) {
  // The member hides the free function of the same name; without the qualifier this would call
  // itself.
  museload::UpdateBar(pic, sngPercent, fBorderCase);
}

void frmDownLoad::tell_platform(const std::string& said) {
  QString lines = QString::fromStdString(said).trimmed();
  if (lines.isEmpty()) return;
  // Of several lines only the last is shown, and without its "pcport: " prefix, which is 8
  // characters long.
  lines = lines.split('\n').last();
  if (lines.startsWith("pcport: ")) lines.remove(0, 8);
  FileInfo->setText(FileInfo->fontMetrics().elidedText(lines, Qt::ElideRight, FileInfo->width()));
  FileInfo->setToolTip(lines);
}

void frmDownLoad::bntLPT_Click() {
  show_port_setup(this);
}

void frmDownLoad::FileButton_Click() {
  const std::optional<QString> chosen = show_open(
      this, {"STA003 FirmWare Downloading", "Files (*.mp3)|*.mp3|All Files (*.*)|*.*", FileName});
  if (!chosen) {
    // Cancelling keeps the earlier FileName and makes the program's directory the current one
    // again.
    change_dir(program_dir());
    return;
  }
  FileName = *chosen;
  download(FileName);
}

void frmDownLoad::fileMP3_DblClick() {
  // Double-click and Enter both come here without naming an entry, so the list's current one is
  // taken; there may be none.
  const QListWidgetItem* entry = fileMP3->currentItem();
  if (entry == nullptr) return;
  FileName = FileListBox::file_name(*entry);
  // The entry is looked for in the directory the list shows, wherever the program stands.
  download(QDir(fileMP3->path()).filePath(FileName));
}

void frmDownLoad::Form_Load() {
  CenterForm(*this);
  change_dir(program_dir());
  // The port dialog offers every LPT: no search has said which of them are there.
  PortsPresent = static_cast<int16_t>(pcport::every_lpt_mask());
  // Has to run before the next line, which passes on PortCode; without a usable setting that is 0.
  LoadSettings();
  bound::SetPrinterAddress_(PortCode);
  FileName = "";
}

void frmDownLoad::download(const QString& path) {
  // DownloadFile() gets the path through file_path(), so it is stored before the call.
  path_ = path;
  std::optional<BindError> failure;
  {
    // Input is held back for as long as this object lives. The inner block ends it before a
    // failure is reported.
    const TransferInput input(CancelButton);
    input_ = &input;
    try {
      DownloadFile(*this);
    } catch (const BindError& error) {
      // Copied, because the caught exception is gone once the handler ends.
      failure = error;
    }
    // The object it points to is about to be destroyed, and closing() would otherwise follow a
    // dangling pointer.
    input_ = nullptr;
  }
  // Told once the transfer input has ended, so the message box takes the user's click.
  if (failure) report_failure(this, failure->what());
}

std::string frmDownLoad::file_name() const {
  return FileName.toStdString();
}

std::string frmDownLoad::file_path() const {
  // The bytes for opening the file, in the encoding Qt uses for file names; file_name() gives
  // UTF-8 text.
  return QFile::encodeName(path_).toStdString();
}

// A name too long for the line loses its beginning, never the length after it; the whole
// line is the tooltip.
void frmDownLoad::set_file_info(const std::string& text) {
  const QString line = one_line(text);
  // The last ": " is taken, as a name may hold one too: "a: b.mp3: 4096" splits into "a: b.mp3"
  // and ": 4096". Without any, the whole line counts as the name.
  const qsizetype colon = line.lastIndexOf(": ");
  const QString length = colon < 0 ? QString() : line.mid(colon);
  const QFontMetrics metrics = FileInfo->fontMetrics();
  const int room = FileInfo->width() - metrics.horizontalAdvance(length);
  FileInfo->setText(
      metrics.elidedText(line.left(line.size() - length.size()), Qt::ElideLeft, room) + length);
  FileInfo->setToolTip(line);
  // setText() only schedules painting; this draws at once, without waiting for the event loop.
  FileInfo->repaint();
}

void frmDownLoad::set_status(const std::string& text, bool repaint_now) {
  Status->setText(QString::fromStdString(text));
  fit_status();
  if (repaint_now) Status->repaint();
}

void frmDownLoad::fit_status() {
  // Measured against the original box, not the label's present size, so a short text after a long
  // one goes back to one line.
  const bool fits = Status->fontMetrics().horizontalAdvance(Status->text()) <= status_box_.width();
  Status->setWordWrap(!fits);
  if (fits) {
    Status->setGeometry(status_box_);
    return;
  }
  const int gap = twips_to_px(this, 60);
  const int centre = status_box_.center().x();
  // The nearer button limits both sides, which keeps the text centred where the short one stands.
  // In twips the centre is about 4297, some 1222 from either button; less the gap of 60 that makes
  // a label about 2325 wide instead of 1995.
  const int half =
      std::min(centre - FileButton->geometry().right(), CancelButton->geometry().left() - centre) -
      gap;
  Status->setGeometry(centre - half, status_box_.top(), 2 * half, height() - status_box_.top());
}

void frmDownLoad::update_bar(float fraction) {
  UpdateBar(*Bar, fraction, true);
}

void frmDownLoad::set_file_button_enabled(bool enabled) {
  FileButton->setEnabled(enabled);
}

uint16_t frmDownLoad::cancel_window() const {
  return window_handle(CancelButton);
}

bool frmDownLoad::closing() const {
  // Outside a transfer there is no input object to ask, and the answer is false.
  return input_ != nullptr && input_->closed(this);
}

void frmDownLoad::wait_for_input(std::chrono::milliseconds longest) {
  wait_for_message(static_cast<int>(longest.count()));
}

}  // namespace museload
