// The port setup dialog: its layout, the preselection and the clicks as PINWEAVE sees them,
// OK, Cancel and closing against the settings file, the keyboard, and its opening from the
// main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>
#include <string>

#include "binding.h"
#include "files.h"
#include "frmdownload.h"
#include "frmlpt.h"
#include "pcport/sim.h"
#include "settings_file.h"
#include "ui_test_support.h"

namespace museload {
namespace {

using testing::control;
using testing::eventually;
using testing::read_bytes;
using testing::write_bytes;

// The status register PINWEAVE reads now, as the trace records it ("R 0379" on LPT1 at 0x378).
std::string pinweave_reads() {
  pcport::sim::trace_begin();
  bound::ReadStatus_();
  const pcport::TraceLines lines = pcport::sim::trace_take();
  return lines.size() == 1 ? lines[0].substr(0, 6) : std::to_string(lines.size()) + " lines";
}

class PortSetup : public ::testing::Test {
 protected:
  // PINWEAVE is bound from beside the real program, as at start-up.
  static void SetUpTestSuite() {
    set_program_dir_for_tests("");
    bound::SetPrinterAddress_(1);
  }
  void SetUp() override {
    set_program_dir_for_tests(QFile::encodeName(home.path()).toStdString());
    PortsPresent = 7;
  }
  void TearDown() override { set_program_dir_for_tests(""); }

  // Loads the dialog for `code` with PINWEAVE on the port of `pinweave_code` until then.
  frmLPT& open(uint8_t code, uint8_t pinweave_code = 2) {
    bound::SetPrinterAddress_(pinweave_code);
    PortCode = code;
    dialog.emplace();
    return *dialog;
  }
  // Shows the loaded dialog as the active window, which its access keys need.
  void show() {
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*dialog));
  }

  QRadioButton* opt(int index) {
    return control<QRadioButton>(*dialog, ("optLpt" + std::to_string(index)).c_str());
  }
  QPushButton* button(const char* name) { return control<QPushButton>(*dialog, name); }
  // The indexes of the options that are checked, or enabled, as "0 2".
  std::string options(bool (QAbstractButton::*test)() const) {
    std::string found;
    for (int index = 0; index < 5; ++index) {
      if ((opt(index)->*test)()) found += (found.empty() ? "" : " ") + std::to_string(index);
    }
    return found;
  }
  std::string checked() { return options(&QAbstractButton::isChecked); }
  std::string enabled() { return options(&QWidget::isEnabled); }
  void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }

  QString ini() const { return home.filePath("MUSELOAD.INI"); }

  QTemporaryDir home;
  std::optional<frmLPT> dialog;
};

TEST_F(PortSetup, OpensAsLaidOutInTwips) {
  open(0);
  EXPECT_EQ(dialog->objectName(), "frmLPT");
  EXPECT_EQ(dialog->windowTitle(), "LPT Setup");
  EXPECT_EQ(dialog->size(), QSize(320, 141)) << "4800 x 2115 twips at 96 DPI";
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "fixed frame";
  EXPECT_FALSE(dialog->windowFlags() &
               (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(dialog->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));

  const struct {
    const char* name;
    const char* parent;
    QString text;
    QRect at;
  } controls[] = {
      {"btnOK", "frmLPT", "&OK", {48, 96, 73, 25}},
      {"fraLPT", "frmLPT", "L&PT Connection", {16, 16, 285, 57}},
      {"optLpt1", "fraLPT", "LPT&1 378", {96, 16, 73, 17}},
      {"optLpt2", "fraLPT", "LPT&2", {168, 24, 49, 17}},
      {"optLpt3", "fraLPT", "LPT&3", {224, 24, 49, 17}},
      {"btnCancel", "frmLPT", "&Cancel", {200, 96, 73, 25}},
      {"pctLPT", "fraLPT", "", {12, 16, 33, 33}},
      {"optLpt0", "fraLPT", "None", {48, 24, 49, 17}},
      // As wide as "LPT&1 378", so the focus frame holds the whole caption.
      {"optLpt4", "fraLPT", "LPT&1 3BC", {96, 36, 73, 17}},
  };
  for (const auto& c : controls) {
    const QWidget* widget = control<QWidget>(*dialog, c.name);
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->parentWidget()->objectName(), c.parent) << c.name;
    EXPECT_EQ(widget->geometry(), c.at) << c.name;
    const QVariant text = widget->property(widget->inherits("QGroupBox") ? "title" : "text");
    EXPECT_EQ(text.toString(), c.text) << c.name;
  }
  EXPECT_EQ(control<QLabel>(*dialog, "pctLPT")->pixmap().size(), QSize(32, 32));

  // TabIndex order: every control but the frame and the picture takes the focus.
  std::string order;
  QWidget* widget = button("btnOK");
  do {
    if (widget->focusPolicy() & Qt::TabFocus) order += widget->objectName().toStdString() + " ";
    widget = widget->nextInFocusChain();
  } while (widget != button("btnOK"));
  EXPECT_EQ(order, "btnOK optLpt1 optLpt2 optLpt3 btnCancel optLpt0 optLpt4 ");

  for (const char* name : {"btnOK", "btnCancel"}) {
    EXPECT_FALSE(button(name)->isDefault()) << name;
    EXPECT_FALSE(button(name)->autoDefault()) << name;
  }
}

// The frame drawn alone: none of its lines or its title runs under a control it holds, such as
// a line drawn under the title, across "LPT&1 378" just below it.
// On a dark desktop the option captions and the frame's title drawn on the fixed light grey
// stay black.
TEST_F(PortSetup, OnADarkDesktopItsTextsStayDarkOnTheFixedGrey) {
  const testing::DarkDesktop dark;
  open(1);
  show();
  const QImage shot = dialog->grab().toImage();
  auto* frame = control<QWidget>(*dialog, "fraLPT");
  const struct {
    const char* what;
    QRect area;  // in the dialog
  } texts[] = {
      {"LPT2", opt(2)->geometry().translated(frame->pos())},
      {"LPT1 3BC", opt(4)->geometry().translated(frame->pos())},
      {"the frame's title",
       QRect(frame->pos(), QSize(frame->width(), frame->fontMetrics().height()))},
  };
  for (const auto& text : texts) {
    const auto [darkest, lightest] = testing::grey_range(shot, text.area);
    EXPECT_LT(darkest, 0x40) << text.what;
  }
  // The chosen option's circle: white, with its black dot.
  const QRect circle = opt(1)->geometry().translated(frame->pos());
  const QRect indicator(circle.topLeft(), QSize(circle.height(), circle.height()));
  const auto [dot, ground] = testing::grey_range(shot, indicator);
  EXPECT_LT(dot, 0x40) << "the chosen circle's dot";
  EXPECT_EQ(ground, 0xFF) << "the chosen circle's ground";
}

// Each option shows its whole caption inside the focus frame.
TEST_F(PortSetup, EachOptionHoldsItsCaptionAndFocusFrame) {
  open(1);
  show();
  for (int index = 0; index < 5; ++index) {
    opt(index)->setFocus(Qt::TabFocusReason);
    const QImage shot = opt(index)->grab().toImage();
    // The caption's last letter stands clear of the edge, where the frame's line runs.
    const auto [darkest, lightest] =
        testing::grey_range(shot, QRect(shot.width() - 2, 0, 2, shot.height()));
    EXPECT_GT(darkest, 0x60) << "optLpt" << index << "'s caption is cut at its right edge";
  }
}

TEST_F(PortSetup, TheFramesLinesPassBesideTheControlsItHolds) {
  open(1);
  QWidget* frame = control<QWidget>(*dialog, "fraLPT");
  QImage drawn(frame->size(), QImage::Format_RGB32);
  drawn.fill(Qt::magenta);
  frame->render(&drawn, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  const QRgb background = drawn.pixel(frame->width() / 2, frame->height() / 2);
  int line_rows = 0;
  for (int y = 0; y < drawn.height(); ++y)
    line_rows += drawn.pixel(drawn.width() / 2, y) != background;
  ASSERT_GT(line_rows, 0) << "no frame drawn";
  for (const QWidget* inside : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect at = inside->geometry();
    int drawn_under = 0;
    for (int y = at.top(); y <= at.bottom(); ++y) {
      for (int x = at.left(); x <= at.right(); ++x) drawn_under += drawn.pixel(x, y) != background;
    }
    EXPECT_EQ(drawn_under, 0) << inside->objectName().toStdString() << " at " << at.x() << ","
                              << at.y() << " covers pixels of the frame";
  }
}

TEST_F(PortSetup, PreselectsTheOptionOfThePortCodeAsAClickWould) {
  const struct {
    uint8_t code;
    uint8_t pinweave_before;
    std::string checked;
    uint8_t code_after;
    std::string reads;
  } cases[] = {
      {0, 2, "0", 0, "R 0279"},  // "None" leaves PINWEAVE where it was
      {1, 2, "1", 1, "R 0379"},   {2, 1, "2", 2, "R 0279"}, {3, 2, "3", 3, "R 03BD"},
      {17, 2, "4", 17, "R 03BD"}, {5, 2, "", 5, "R 0279"},  // no such option
      {4, 2, "4", 17, "R 03BD"},  // a hand-written 4 is the index of "LPT&1 3BC"
  };
  for (const auto& c : cases) {
    open(c.code, c.pinweave_before);
    EXPECT_EQ(checked(), c.checked) << "code " << int{c.code};
    EXPECT_EQ(PortCode, c.code_after) << "code " << int{c.code};
    EXPECT_EQ(pinweave_reads(), c.reads) << "code " << int{c.code};
    EXPECT_EQ(enabled(), "0 1 2 3 4") << "code " << int{c.code};
  }
}

TEST_F(PortSetup, EnablesTheOptionsOfThePortsPresentMask) {
  const std::pair<int16_t, std::string> cases[] = {
      {0, "0"}, {1, "0 1 4"}, {2, "0 2"}, {4, "0 3"}, {7, "0 1 2 3 4"}};
  for (const auto& [mask, options] : cases) {
    PortsPresent = mask;
    open(1);
    EXPECT_EQ(enabled(), options) << "mask " << mask;
    EXPECT_EQ(checked(), "1") << "a disabled option is still preselected";
  }
}

TEST_F(PortSetup, EachClickSelectsItsPortInPinweaveAtOnce) {
  open(0, 1);
  show();
  const struct {
    int index;
    uint8_t code;
    std::string reads;
  } clicks[] = {
      {4, 17, "R 03BD"}, {2, 2, "R 0279"}, {0, 0, "R 0279"},  // "None" keeps the last port
      {3, 3, "R 03BD"},  {1, 1, "R 0379"},
  };
  for (const auto& c : clicks) {
    click(opt(c.index));
    EXPECT_EQ(checked(), std::to_string(c.index));
    EXPECT_EQ(PortCode, c.code) << "option " << c.index;
    EXPECT_EQ(pinweave_reads(), c.reads) << "option " << c.index;
  }
  EXPECT_FALSE(QFile::exists(ini())) << "a click writes no settings";
}

TEST_F(PortSetup, CancelPutsTheCodeAndThePortBack) {
  write_bytes(ini(), " 1 \r\n");
  open(1);
  show();
  click(opt(2));
  ASSERT_EQ(pinweave_reads(), "R 0279");
  click(button("btnCancel"));
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(PortCode, 1);
  EXPECT_EQ(read_bytes(ini()), " 1 \r\n");
  EXPECT_EQ(pinweave_reads(), "R 0379");
}

TEST_F(PortSetup, CancelBackToNoneLeavesPinweaveOnTheLastClick) {
  open(0, 1);
  show();
  click(opt(2));
  click(button("btnCancel"));
  EXPECT_EQ(PortCode, 0);
  EXPECT_EQ(pinweave_reads(), "R 0279") << "code 0 selects no port";
  EXPECT_FALSE(QFile::exists(ini()));
}

TEST_F(PortSetup, OkKeepsTheLastClickInTheSettingsFile) {
  write_bytes(ini(), " 1 \r\n");
  open(1);
  show();
  click(opt(2));
  click(button("btnOK"));
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(PortCode, 2);
  EXPECT_EQ(read_bytes(ini()), QByteArray("\x20\x32\x20\x0D\x0A"));
  EXPECT_EQ(pinweave_reads(), "R 0279");
}

// The close box acts as Cancel: the code and PINWEAVE's port go back, nothing is written.
TEST_F(PortSetup, ClosingTheWindowActsAsCancel) {
  write_bytes(ini(), " 1 \r\n");
  open(1);
  show();
  click(opt(2));
  EXPECT_TRUE(dialog->close());
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(PortCode, 1);
  EXPECT_EQ(read_bytes(ini()), " 1 \r\n");
  EXPECT_EQ(pinweave_reads(), "R 0379");
}

// OK that cannot write the settings file says so, and that the choice holds for this run.
TEST_F(PortSetup, OkThatCannotSaveSaysTheChoiceHoldsUntilTheEnd) {
  ASSERT_TRUE(QDir(home.path()).mkdir("MUSELOAD.INI"));  // a folder in the file's place
  open(1);
  show();
  click(opt(2));
  QString told;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box->objectName() != "msgNotSaved") return;
    closer.stop();
    told = box->text();
    box->accept();
  });
  closer.start(5);
  click(button("btnOK"));
  EXPECT_TRUE(told.contains(ini() + ": ")) << told.toStdString();
  EXPECT_TRUE(told.endsWith("It holds until MUSELOAD ends.")) << told.toStdString();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(PortCode, 2);
  EXPECT_EQ(pinweave_reads(), "R 0279");
}

TEST_F(PortSetup, AltOneMovesInTurnBetweenTheTwoLpt1Options) {
  open(0, 1);
  show();
  const struct {
    const char* focus_before;
    int index;
    uint8_t code;
    std::string reads;
  } presses[] = {
      {"btnOK", 1, 1, "R 0379"},    {"optLpt1", 4, 17, "R 03BD"}, {"optLpt4", 1, 1, "R 0379"},
      {"optLpt1", 4, 17, "R 03BD"}, {"optLpt0", 1, 1, "R 0379"},
  };
  for (const auto& p : presses) {
    control<QWidget>(*dialog, p.focus_before)->setFocus();
    QTest::keyClick(dialog->windowHandle(), Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(checked(), std::to_string(p.index)) << "from " << p.focus_before;
    EXPECT_EQ(QApplication::focusWidget(), opt(p.index)) << "from " << p.focus_before;
    EXPECT_EQ(PortCode, p.code) << "from " << p.focus_before;
    EXPECT_EQ(pinweave_reads(), p.reads) << "from " << p.focus_before;
  }
}

TEST_F(PortSetup, AccessKeysOfTheOtherOptionsClickThem) {
  open(0, 1);
  show();
  const std::pair<Qt::Key, int> keys[] = {{Qt::Key_2, 2}, {Qt::Key_3, 3}};
  for (const auto& [key, index] : keys) {
    QTest::keyClick(dialog->windowHandle(), key, Qt::AltModifier);
    EXPECT_TRUE(eventually([&] { return PortCode == index; })) << "Alt+" << index;
    EXPECT_EQ(checked(), std::to_string(index));
  }
}

// Keys that end the dialog, or do not, after a click on "LPT&2" from code 1.
TEST_F(PortSetup, EscCancelsAndEnterPressesTheFocusedButtonOnly) {
  enum Outcome { kOk, kCancel, kStaysOpen };
  const struct {
    const char* focus;  // null: the focus as the dialog opened it
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Outcome outcome;
  } cases[] = {
      {nullptr, Qt::Key_Return, Qt::NoModifier, kOk},
      {nullptr, Qt::Key_Enter, Qt::KeypadModifier, kOk},
      {nullptr, Qt::Key_Escape, Qt::NoModifier, kCancel},
      {"optLpt2", Qt::Key_Escape, Qt::NoModifier, kCancel},
      {"btnCancel", Qt::Key_Return, Qt::NoModifier, kCancel},
      {"optLpt2", Qt::Key_Return, Qt::NoModifier, kStaysOpen},
      {"optLpt0", Qt::Key_O, Qt::AltModifier, kOk},
      {"optLpt2", Qt::Key_C, Qt::AltModifier, kCancel},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.focus ? c.focus : "as opened") + ", key " +
                              QKeySequence(c.key | c.modifiers).toString().toStdString();
    QFile::remove(ini());
    open(1);
    show();
    EXPECT_EQ(QApplication::focusWidget(), button("btnOK")) << "the focus as opened";
    opt(2)->click();
    if (c.focus) control<QWidget>(*dialog, c.focus)->setFocus();
    QTest::keyClick(dialog->windowHandle(), c.key, c.modifiers);
    if (c.outcome == kStaysOpen) {
      // A key that clicks a button later (an access key) holds the button down meanwhile.
      testing::until_queue_idle();
      for (const char* name : {"btnOK", "btnCancel"}) EXPECT_FALSE(button(name)->isDown()) << label;
      EXPECT_TRUE(dialog->isVisible()) << label;
      EXPECT_EQ(PortCode, 2) << label;
      EXPECT_FALSE(QFile::exists(ini())) << label;
      continue;
    }
    EXPECT_TRUE(eventually([&] { return !dialog->isVisible(); })) << label;
    EXPECT_EQ(dialog->result(), c.outcome == kOk ? QDialog::Accepted : QDialog::Rejected) << label;
    EXPECT_EQ(PortCode, c.outcome == kOk ? 2 : 1) << label;
    EXPECT_EQ(read_bytes(ini()), c.outcome == kOk ? " 2 \r\n" : "") << label;
  }
}

TEST_F(PortSetup, SetLptShowsTheDialogModallyLoadedAnewEachTime) {
  write_bytes(ini(), " 1 \r\n");
  const QString cwd = QDir::currentPath();
  frmDownLoad window;
  ASSERT_EQ(PortCode, 1);

  // What each opening shows, then a click on "LPT&2" and Cancel.
  std::vector<std::string> seen;
  const auto visit = [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal->objectName() != "frmLPT") {
      seen.push_back("no dialog");
      return;
    }
    std::string checked;
    for (const QRadioButton* o : modal->findChildren<QRadioButton*>()) {
      if (o->isChecked()) checked += o->objectName().toStdString();
    }
    seen.push_back(modal->windowTitle().toStdString() + " " + checked +
                   (modal->windowIcon().isNull() ? "" : " with an icon"));
    modal->findChild<QRadioButton*>("optLpt2")->click();
    modal->findChild<QPushButton*>("btnCancel")->click();
  };
  for (int opening = 0; opening < 2; ++opening) {
    QTimer::singleShot(0, visit);
    control<QPushButton>(window, "bntLPT")->click();
    EXPECT_EQ(pinweave_reads(), "R 0379") << "opening " << opening;
  }
  QDir::setCurrent(cwd);
  EXPECT_EQ(seen, (std::vector<std::string>{"LPT Setup optLpt1", "LPT Setup optLpt1"}));
  EXPECT_EQ(PortCode, 1);
  EXPECT_EQ(read_bytes(ini()), " 1 \r\n");
}

}  // namespace
}  // namespace museload
