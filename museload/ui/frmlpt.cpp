#include "frmlpt.h"

#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleFactory>

#include "binding.h"
#include "centerform.h"
#include "pcport/lpt.h"
#include "pcport/printable.h"
#include "settings_file.h"
#include "twips.h"
#include "windowframe.h"

namespace museload {

namespace {

#include "lptplug.xpm"

// Index 4 stands for LPT1 at 0x3BC; the other indexes are their port codes.
constexpr int16_t kIndexLpt1At3BC = 4;

// The option that stands for a port code.
int16_t option_index(uint8_t code) {
  return code == pcport::kCodeLpt1At3BC ? kIndexLpt1At3BC : code;
}

struct Option {
  const char* caption;
  int left, top, width, height;  // twips, in the frame
};

// By index.
constexpr Option kOptions[] = {
    {.caption = "None", .left = 720, .top = 360, .width = 735, .height = 255},
    {.caption = "LPT&1 378", .left = 1440, .top = 240, .width = 1095, .height = 255},
    {.caption = "LPT&2", .left = 2520, .top = 360, .width = 735, .height = 255},
    {.caption = "LPT&3", .left = 3360, .top = 360, .width = 735, .height = 255},
    // As wide as "LPT&1 378" above it: 1035 twips cut the focus frame and the last letter.
    {.caption = "LPT&1 3BC", .left = 1440, .top = 540, .width = 1095, .height = 255},
};

QPushButton* button(QWidget* parent, const char* name, const char* caption, QRect at) {
  auto* control = new QPushButton(caption, parent);
  control->setObjectName(name);
  control->setGeometry(at);
  // Enter presses the button that has the focus and no other, so none is a default button.
  control->setAutoDefault(false);
  control->setDefault(false);
  return control;
}

}  // namespace

frmLPT::frmLPT(QWidget* parent) : QDialog(parent, Qt::Dialog | kFixedDialogFrame) {
  setObjectName("frmLPT");
  setWindowTitle("LPT Setup");
  // An icon of its own, an empty one: a window without one shows its parent's.
  setWindowIcon(QIcon());
  set_fixed_grey_client(this, 4800, 2115);
  // The captions fit their option buttons in the desktop's old dialog font or one as narrow;
  // in plain DejaVu Sans, the fallback of a bare Debian, "LPT1 3BC" loses its last letter.
  QFont narrow;
  narrow.setFamilies({"MS Sans Serif", "Arial", "Nimbus Sans", "DejaVu Sans Condensed"});
  narrow.setPointSize(8);
  setFont(narrow);

  const auto at = [this](int left, int top, int width, int height) {
    return twips_rect(this, left, top, width, height);
  };
  const auto option = [this, &at](int16_t index) {
    const Option& o = kOptions[index];
    auto* opt = new QRadioButton(o.caption, fraLPT);
    opt->setObjectName(QString("optLpt%1").arg(index));
    opt->setGeometry(at(o.left, o.top, o.width, o.height));
    opt->setEnabled(index == 0);
    connect(opt, &QRadioButton::clicked, this, [this, index] { optLpt_Click(index); });
    optLpt[index] = opt;
  };
  // Created in tab order, which the focus chain follows.
  btnOK = button(this, "btnOK", "&OK", at(720, 1440, 1095, 375));
  fraLPT = new QGroupBox("L&PT Connection", this);
  fraLPT->setObjectName("fraLPT");
  fraLPT->setGeometry(at(240, 240, 4275, 855));
  // The frame's line runs through the middle of its title, as the old toolkit drew it, so
  // "LPT&1 378" just below the title stands inside the frame; the desktop's style draws the
  // line under the title, across that option.
  if (QStyle* classic = QStyleFactory::create("Windows")) {
    classic->setParent(fraLPT);
    fraLPT->setStyle(classic);
  }
  // That style draws the frame's title in the text colour meant for a white ground, and the
  // options' circles on that ground: both fixed as the grey around them, black on white.
  QPalette classic_text = fraLPT->palette();
  classic_text.setColor(QPalette::Text, Qt::black);
  classic_text.setColor(QPalette::Base, Qt::white);
  fraLPT->setPalette(classic_text);
  for (int16_t index : {1, 2, 3}) option(index);
  btnCancel = button(this, "btnCancel", "&Cancel", at(3000, 1440, 1095, 375));
  // No border: the box is 33 pixels wide at 96 DPI and the picture 32.
  pctLPT = new QLabel(fraLPT);
  pctLPT->setObjectName("pctLPT");
  pctLPT->setGeometry(at(180, 240, 495, 495));
  pctLPT->setPixmap(QPixmap(lpt_plug_xpm));
  for (int16_t index : {0, 4}) option(index);
  optLpt[1]->installEventFilter(this);
  optLpt[kIndexLpt1At3BC]->installEventFilter(this);
  connect(btnOK, &QPushButton::clicked, this, &frmLPT::btnOK_Click);
  connect(btnCancel, &QPushButton::clicked, this, &frmLPT::btnCancel_Click);
  btnOK->setFocus();
  draw_focus_from_start(this);
  Form_Load();
}

void frmLPT::Form_Load() {
  CenterForm(*this);
  SavedPortCode = PortCode;
  // Selected as a click selects it, so PINWEAVE drives that port again; a code that is no
  // index selects nothing.
  const int16_t index = option_index(PortCode);
  if (index < static_cast<int16_t>(optLpt.size())) {
    optLpt[index]->setChecked(true);
    optLpt_Click(index);
  }
  for (const pcport::LptPort& port : pcport::kLptPorts)
    if (PortsPresent & port.mask_bit()) optLpt[option_index(port.code)]->setEnabled(true);
}

void frmLPT::optLpt_Click(int16_t Index) {
  if (Index == kIndexLpt1At3BC) Index = pcport::kCodeLpt1At3BC;
  PortCode = static_cast<uint8_t>(Index);
  bound::SetPrinterAddress_(PortCode);
}

void frmLPT::btnOK_Click() {
  const std::string why = save_settings();
  if (!why.empty()) {
    QMessageBox box(QMessageBox::Warning, "LPT Setup",
                    QString::fromStdString("The choice could not be kept for the next start: " +
                                           pcport::printable(settings_file_name()) + ": " + why +
                                           ".\n\nIt holds until MUSELOAD ends."),
                    QMessageBox::Ok, this);
    box.setObjectName("msgNotSaved");
    box.exec();
  }
  accept();
}

void frmLPT::btnCancel_Click() {
  PortCode = static_cast<uint8_t>(SavedPortCode);
  // PINWEAVE goes back too, so the next download goes to the port the settings file names.
  if (PortCode != 0) bound::SetPrinterAddress_(PortCode);
  reject();
}

// Alt+1 belongs to both LPT1 options. From the one that has the focus it moves on to the
// other, from anywhere else to "LPT&1 378", and clicks the option it reaches.
void frmLPT::next_lpt1_option() {
  QRadioButton* next = focusWidget() == optLpt[1] ? optLpt[kIndexLpt1At3BC] : optLpt[1];
  next->setFocus(Qt::ShortcutFocusReason);
  next->click();
}

bool frmLPT::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
    next_lpt1_option();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The title bar's close box acts as Cancel: the option just clicked does not stay in force
// unsaved.
void frmLPT::closeEvent(QCloseEvent* event) {
  if (isVisible()) btnCancel_Click();
  QDialog::closeEvent(event);
}

// Esc presses Cancel and Enter the focused button.
void frmLPT::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & ~Qt::KeypadModifier) {
    QDialog::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Escape:
      btnCancel->click();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) focused->click();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void show_port_setup(QWidget* parent) {
  frmLPT dialog(parent);
  dialog.exec();
}

}  // namespace museload
