// The main window as it opens: layout in pixels at 96 DPI, captions, names, tab order, focus,
// access keys, the start-up directory, and its place in the middle of the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "binding.h"
#include "centerform.h"
#include "fileopendialog.h"
#include "files.h"
#include "frmdownload.h"
#include "pcport/sim.h"
#include "pictures.h"
#include "settings_file.h"
#include "ui_test_support.h"

namespace museload {
namespace {

using testing::control;
using testing::eventually;
using testing::write_bytes;

// The sizes need only share a unit. The first row is the main window's 589 by 132 pixels at 15
// twips each (589 * 15 = 8835, 132 * 15 = 1980) on a screen of 1280 by 960 pixels. Vertically
// (14400 - 1980) / 2 = 6210 needs no rounding.
TEST(CenterForm, RoundsHalvesToEvenAndStopsAtTheTopLeftCorner) {
  const struct {
    QSize screen, window;
    QPoint at;
  } cases[] = {
      {{19200, 14400}, {8835, 1980}, {5182, 6210}},  // 5182.5 rounds down to even
      {{1000, 1000}, {1, 3}, {500, 498}},            // 499.5 up, 498.5 down
      {{1000, 1000}, {400, 600}, {300, 200}},       {{1000, 1000}, {1000, 1000}, {0, 0}},
      {{1000, 1000}, {1201, 1003}, {0, 0}},   // larger than the screen
      {{1000, 1000}, {1001, 600}, {0, 200}},  // -0.5 rounds to 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(center_position(c.screen, c.window), c.at)
        << c.window.width() << "x" << c.window.height();
  }
}

TEST(CenterForm, PlacesAWindowLargerThanTheScreenAtTheCorner) {
  QWidget big;
  // Sized from the real screen, so both differences come out negative on any display: -31 and -7,
  // which plain centring would turn into a position off the screen.
  big.resize(big.screen()->geometry().size() + QSize(31, 7));
  // Starts away from the corner, so that ending at (0, 0) shows CenterForm moved the window.
  big.move(50, 60);
  CenterForm(big);
  EXPECT_EQ(big.pos(), QPoint(0, 0));
}

// Each test gets a window opened in a temporary folder of known files. The order in SetUp matters:
// the files and the current directory must be in place before the window is built, because its
// list shows the directory it was started in and the window then changes to its own.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    write_bytes(start.filePath("SONG.MP3"), "x");
    // The mixed case checks that the extension is matched whatever its case; notes.txt is there to
    // be left out.
    write_bytes(start.filePath("b.Mp3"), "x");
    write_bytes(start.filePath("notes.txt"), "x");
    saved_cwd = QDir::currentPath();
    QDir::setCurrent(start.path());
    window.emplace();
  }
  void TearDown() override {
    window.reset();
    // Members are destroyed after TearDown, so the process stands elsewhere by the time
    // QTemporaryDir removes the folder.
    QDir::setCurrent(saved_cwd);
    // The dialog function is set outside the window and would outlast it, so one test's
    // replacement must not reach the next.
    set_file_open_dialog(nullptr);
  }

  QTemporaryDir start;
  QString saved_cwd;
  // Optional, because a plain member would be built with the fixture, before SetUp has changed the
  // directory.
  std::optional<frmDownLoad> window;
};

TEST_F(MainWindow, HasTheCaptionSizeFrameAndColourOfTheLayout) {
  EXPECT_EQ(window->windowTitle(), "STA013 MP3 DOWNLOAD");
  EXPECT_EQ(window->objectName(), "frmDownLoad");
  EXPECT_EQ(window->size(), QSize(589, 132));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_TRUE(window->autoFillBackground());
  EXPECT_EQ(window->windowIcon().availableSizes(), QList<QSize>({QSize(32, 32)}));
  EXPECT_EQ(window->FileName, "");
}

// On a dark desktop the text drawn on the fixed light grey stays black, as on the old
// desktop, not the theme's light grey.
TEST(MainWindowOnADarkDesktop, ShowsItsLabelsDarkOnTheFixedGrey) {
  // Declared before the window, so the window is built while it is in force and destroyed before
  // it.
  const testing::DarkDesktop dark;
  frmDownLoad window;
  // FileInfo opens with an empty caption and would have no text pixels to measure.
  control<QLabel>(window, "FileInfo")->setText("song.mp3: 4096 Bytes");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QImage shot = window.grab().toImage();
  for (const char* name : {"FileInfo", "Status"}) {
    const QWidget* label = control<QWidget>(window, name);
    const auto [darkest, lightest] = testing::grey_range(shot, label->geometry());
    // Light text would fail both checks: it would raise the lightest grey above 0xC0 and leave
    // nothing below 0x40.
    EXPECT_EQ(lightest, 0xC0) << name << ": the ground";
    EXPECT_LT(darkest, 0x40) << name << ": its text";
  }
}

TEST_F(MainWindow, PlacesEveryControlWithItsNameCaptionAndSize) {
  enum Kind { list, picture, button, label };
  const struct {
    const char* name;
    Kind kind;
    QRect at;
    const char* caption;
  } controls[] = {
      {"fileMP3", list, {456, 12, 125, 108}, nullptr},
      {"pctLogo", picture, {8, 8, 102, 66}, nullptr},
      {"bntLPT", button, {8, 88, 69, 29}, "&Set LPT"},
      {"Bar", picture, {116, 40, 333, 33}, nullptr},
      {"FileButton", button, {136, 88, 69, 29}, "&File"},
      {"CancelButton", button, {368, 88, 70, 29}, "&Cancel"},
      {"FileInfo", label, {116, 12, 333, 20}, ""},
      {"Status", label, {220, 80, 133, 20}, "Download file"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* widget = control<QWidget>(*window, c.name);
    ASSERT_NE(widget, nullptr);
    const bool right_kind = c.kind == list      ? dynamic_cast<FileListBox*>(widget) != nullptr
                            : c.kind == picture ? dynamic_cast<PictureBox*>(widget) != nullptr
                            : c.kind == button  ? qobject_cast<QPushButton*>(widget) != nullptr
                                                : qobject_cast<QLabel*>(widget) != nullptr;
    EXPECT_TRUE(right_kind);
    EXPECT_EQ(widget->geometry(), c.at);
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), c.caption);
      EXPECT_FALSE(button->isDefault() || button->autoDefault()) << "no default button";
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      EXPECT_EQ(label->text(), c.caption);
      EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    }
  }
  // Tested as a bit, since the alignment also carries vertical flags.
  EXPECT_TRUE(control<QLabel>(*window, "Status")->alignment() & Qt::AlignHCenter);
  const QFont font = control<QWidget>(*window, "Bar")->font();
  EXPECT_EQ(font.family(), "MS Sans Serif");
  EXPECT_TRUE(font.bold());
  // 9.75 points are 13 pixels at 96 DPI: 9.75 * 96 / 72.
  EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.75);
}

TEST_F(MainWindow, ShowsTheLogoInsideItsBox) {
  // Images of different formats never compare equal, so the logo is brought to the one expected of
  // the drawing.
  const QImage logo = logo_picture().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(logo.size(), QSize(98, 62));
  const QImage& drawing = control<PictureBox>(*window, "pctLogo")->drawing();
  // The box is 102 by 66 and the logo 98 by 62, which leaves a border of 2 pixels on each side;
  // the drawing's coordinates start inside it.
  EXPECT_EQ(drawing.copy(0, 0, 98, 62), logo);
}

TEST_F(MainWindow, TabsFromCancelThroughTheControlsInTheirOrder) {
  // The window is not shown yet, so this is the child that will get the focus once the window is
  // active.
  EXPECT_EQ(window->focusWidget(), control<QWidget>(*window, "CancelButton"));
  QStringList order;
  QWidget* widget = control<QWidget>(*window, "CancelButton");
  // The focus chain is a ring. Testing the name after the step lets Cancel be recorded first and
  // ends the loop when it comes round again.
  do {
    // The chain also holds widgets that Tab skips, such as the labels, so only those whose policy
    // has the Tab bit count.
    if (widget->focusPolicy() & Qt::TabFocus) order << widget->objectName();
    widget = widget->nextInFocusChain();
  } while (widget->objectName() != "CancelButton");
  // The two pictures only show: the keyboard passes them by.
  EXPECT_EQ(order, QStringList({"CancelButton", "FileButton", "bntLPT", "fileMP3"}));
}

// The focus set at start shows at once, as it does once Tab has moved it there.
TEST_F(MainWindow, DrawsTheFocusFromTheStart) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
  auto* cancel = control<QWidget>(*window, "CancelButton");
  const QImage at_start = cancel->grab().toImage();
  for (int tab = 0; tab < 4; ++tab) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), cancel) << "four Tabs come round to Cancel";
  EXPECT_EQ(cancel->grab().toImage(), at_start);
  // Without this step the equality above would also hold if no focus were drawn at all.
  QTest::keyClick(cancel, Qt::Key_Tab);
  EXPECT_NE(cancel->grab().toImage(), at_start) << "the focus is seen on Cancel";
}

// Enter on an entry of the list starts it as a double-click does.
TEST_F(MainWindow, EnterOnAListEntryStartsIt) {
  pcport::Settings settings;
  // The result is read straight after the key press, so the simulated board must not take real
  // time.
  settings.sim.pace = pcport::Pace::instant;
  settings.sim.capture = start.filePath("capture.bin").toStdString();
  pcport::sim::reset(settings);
  // Stores the port number in PortCode and passes the same value on, after the reset has put the
  // simulated machine in place.
  bound::SetPrinterAddress_(PortCode = 1);
  auto* list = control<FileListBox>(*window, "fileMP3");
  list->setFocus();
  // Row 1 is SONG.MP3, since b.Mp3 sorts before it.
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(window->FileName, "SONG.MP3");
  EXPECT_EQ(control<QLabel>(*window, "Status")->text(), "Loading Completed");
  // The capture must be flushed before the file is read; its single "x" is the whole content of
  // SONG.MP3.
  pcport::sim::flush_capture();
  EXPECT_EQ(testing::read_bytes(start.filePath("capture.bin")), "x");
}

TEST_F(MainWindow, AccessKeysPressTheirButtons) {
  // Answers the file request with no choice, so no real dialog opens.
  set_file_open_dialog([](QWidget*, const FileOpenRequest&) { return std::nullopt; });
  window->show();
  // Whatever a button opens modally is closed again at once.
  QTimer closer;
  // A modal dialog runs its own event loop inside the click, where this timer still fires; without
  // it the test would wait there for a user.
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  closer.start(5);
  for (const auto& [key, name] :
       {std::pair{'S', "bntLPT"}, {'F', "FileButton"}, {'C', "CancelButton"}}) {
    QSignalSpy clicked(control<QPushButton>(*window, name), &QPushButton::clicked);
    window->activateWindow();
    // Access keys work only in the active window, and a dialog from the previous round may have
    // taken the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
    // The key goes to the window, not the button, so only the letter marked by & in the caption
    // can lead to the click.
    QTest::keyClick(&*window, key, Qt::AltModifier);
    // Qt animates a button pressed by its access key and emits clicked a little later, hence the
    // wait.
    EXPECT_TRUE(eventually([&] { return clicked.count() == 1; })) << name;
  }
}

TEST_F(MainWindow, ListsTheStartDirectoryAndThenStandsInItsOwn) {
  auto* list = control<FileListBox>(*window, "fileMP3");
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
  // The order ignores case: by character code "S" would come before "b".
  EXPECT_EQ(shown, QStringList({"b.Mp3", "SONG.MP3"}));
  EXPECT_EQ(QDir::currentPath(), QString::fromStdString(program_dir()));
}

TEST_F(MainWindow, StandsInTheMiddleOfTheScreen) {
  const QRect screen = window->screen()->geometry();
  // The position below holds only for this screen, 800 * 15 = 12000 twips each way, so another
  // size stops the test here.
  ASSERT_EQ(screen.size(), QSize(800, 800)) << "the offscreen platform's screen";
  // In twips: (12000 - 8835) / 2 = 1582.5 rounds to 1582, 105.47 pixels; (12000 - 1980) / 2
  // = 5010, 334 pixels.
  EXPECT_EQ(window->pos(), QPoint(105, 334));
}

}  // namespace
}  // namespace museload
