// Both download paths of the main window against the simulated board at virtual pace, and
// what the window takes from the user while a transfer runs.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <vector>

#include "binding.h"
#include "fileopendialog.h"
#include "files.h"
#include "frmdownload.h"
#include "pcport/lpt.h"
#include "pcport/sim.h"
#include "settings_file.h"
#include "support/song.h"
#include "twips.h"
#include "ui_test_support.h"

namespace museload {
namespace {

using testing::control;
using testing::eventually;
using testing::read_bytes;
using testing::write_bytes;

// QRgb holds alpha, red, green and blue from the high byte down, so this is opaque blue.
// QImage::pixel returns the alpha too, which is why the FF in front is needed for the comparison.
constexpr QRgb kBlue = 0xFF0000FF;

// The entry of the list that stands for the file `name`.
const QListWidgetItem* entry_named(const FileListBox* list, const QString& name) {
  // Compares the file name kept for the entry, as FileListBox::file_name gives it. Without a match
  // the result is null, which the callers assert on before they use it.
  for (int row = 0; row < list->count(); ++row) {
    if (FileListBox::file_name(*list->item(row)) == name) return list->item(row);
  }
  return nullptr;
}

// Runs the real window against the simulated board. A test puts files into the listed directory,
// calls open(), and starts a transfer by mouse; the transfer runs inside that mouse call, so its
// results can be checked on the next line. What has to happen meanwhile is queued beforehand with
// during_transfers().
class Downloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The current directory belongs to the whole process, so it is saved here and put back in
    // TearDown. It must be the listed directory before open(), because the window's list shows the
    // directory the program was started in.
    saved_cwd = QDir::currentPath();
    QDir::setCurrent(listed.path());
  }
  void TearDown() override {
    // The timer goes first because its steps use the window. The dialog function is cleared
    // because it can hold references to locals of the test body, which are gone by now.
    steps_timer.reset();
    window.reset();
    set_file_open_dialog(nullptr);
    QDir::setCurrent(saved_cwd);
  }

  // The board on LPT1, then the window opened in the listed directory with `code` chosen.
  void open(pcport::RequestMode request = pcport::RequestMode::normal, uint8_t code = 1) {
    pcport::Settings settings;
    settings.sim.pace = pcport::Pace::virtual_clock;
    settings.sim.capture = work.filePath("capture.bin").toStdString();
    settings.sim.request = request;
    // The board is reset with its new settings before the window exists, so nothing the window
    // does at start-up meets the state of an earlier test.
    pcport::sim::reset(settings);
    window.emplace();
    // Set after the window is built, so that `code` replaces whatever PortCode held by then. The
    // next call gives the library the same port.
    PortCode = code;
    bound::SetPrinterAddress_(PortCode);
    window->show();
    window->activateWindow();
    // A failed ASSERT returns from this helper only; the test body that called open() goes on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
  }

  // Files must be put in place before open() if the list is to show them from the start. The
  // returned bytes are what the capture is compared with.
  QByteArray put(const QString& name, int size) {
    const QByteArray bytes =
        QByteArray::fromStdString(support::song_bytes(static_cast<size_t>(size)));
    write_bytes(listed.filePath(name), bytes);
    return bytes;
  }
  QByteArray captured() {
    // Flushed first, so that bytes the simulation still holds back are in the file when it is
    // read.
    pcport::sim::flush_capture();
    return read_bytes(work.filePath("capture.bin"));
  }

  template <typename Control = QWidget>
  Control* find(const char* name) {
    return control<Control>(*window, name);
  }
  QString text(const char* label) { return find<QLabel>(label)->text(); }
  // The file button is disabled for the length of a transfer, so its state tells whether one is
  // running.
  bool transferring() { return !find("FileButton")->isEnabled(); }
  QImage bar() { return find<PictureBox>("Bar")->drawing(); }

  void double_click(const QString& entry) {
    auto* list = find<FileListBox>("fileMP3");
    const QListWidgetItem* item = entry_named(list, entry);
    ASSERT_NE(item, nullptr) << entry.toStdString();
    const QPoint at = list->visualItemRect(item).center();
    // A real double-click begins with an ordinary click at the same place, so both are sent. The
    // position is in viewport coordinates, as visualItemRect gives it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }

  // Runs each step on a later turn of the events while a transfer runs.
  void during_transfers(std::vector<std::function<void()>> steps) {
    steps_timer = std::make_unique<QTimer>();
    // With an interval of 0 the timer fires whenever the window lets events through, which it does
    // while it waits for the board.
    steps_timer->setInterval(0);
    QObject::connect(steps_timer.get(), &QTimer::timeout,
                     [this, steps = std::move(steps), next = size_t{0}]() mutable {
                       // The steps pause while no transfer runs, so a list can span two transfers.
                       // The index moves on before the step is called, so a step runs once. With
                       // three steps, steps_left is 0 after the third.
                       if (next < steps.size() && transferring()) steps[next++]();
                       steps_left = steps.size() - next;
                     });
    // Starts above zero, so a timer that never fired is not mistaken for one whose steps are all
    // done.
    steps_left = 1;
    steps_timer->start();
  }

  QTemporaryDir listed;  // the directory the program is started in
  QTemporaryDir work;
  QString saved_cwd;
  std::optional<frmDownLoad> window;
  std::unique_ptr<QTimer> steps_timer;
  // Steps not yet run, brought up to date at each timeout; a test checks for 0 to know that its
  // whole script was played.
  size_t steps_left = 0;
};

TEST_F(Downloads, ListPathSendsTheEntryFromTheDirectoryTheListShows) {
  const QByteArray song = put("song.mp3", 3000);
  open();
  // The window has moved the current directory away from the listed one. A bare "song.mp3" would
  // not be found there, so the transfer below shows that the list's own directory is used.
  ASSERT_NE(QDir::currentPath(), QDir(listed.path()).canonicalPath());
  double_click("song.mp3");

  EXPECT_EQ(captured(), song);
  EXPECT_EQ(window->FileName, "song.mp3");
  EXPECT_EQ(text("FileInfo"), "song.mp3: 3000 Bytes");
  EXPECT_EQ(text("Status"), "Loading Completed");
  EXPECT_FALSE(transferring());
  EXPECT_EQ(bar().pixel(bar().width() - 1, 0), kBlue) << "the bar ends full";
  EXPECT_EQ(QDir::currentPath(), QString::fromStdString(program_dir()));
}

TEST_F(Downloads, DialogPathSendsTheChosenFileAndProposesItNextTime) {
  // A short path, which the file line shows whole.
  QTemporaryDir elsewhere(QDir::tempPath() + "/d-XXXXXX");
  const QString chosen = elsewhere.filePath("other.mp3");
  const QByteArray song = QByteArray::fromStdString(support::song_bytes(1000));
  write_bytes(chosen, song);
  std::vector<FileOpenRequest> asked;
  // Replaces the dialog: each request is copied for the checks below, and the answer is the same
  // path both times.
  set_file_open_dialog([&](QWidget*, const FileOpenRequest& request) {
    asked.push_back(request);
    return std::optional<QString>(chosen);
  });
  open();
  QTest::mouseClick(find("FileButton"), Qt::LeftButton);
  EXPECT_EQ(captured(), song);
  EXPECT_EQ(window->FileName, chosen);
  EXPECT_EQ(text("FileInfo"), chosen + ": 1000 Bytes");
  EXPECT_EQ(text("Status"), "Loading Completed");

  QTest::mouseClick(find("FileButton"), Qt::LeftButton);
  // Asserted, not just expected, because asked[1] is read below.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, "STA003 FirmWare Downloading");
  EXPECT_EQ(asked[0].filter, "Files (*.mp3)|*.mp3|All Files (*.*)|*.*");
  EXPECT_EQ(asked[0].file_name, "") << "nothing proposed after start-up";
  EXPECT_EQ(asked[1].file_name, chosen) << "the full path chosen the first time";
}

// A chosen path too long for the file line loses its beginning, never the length.
TEST_F(Downloads, ALongPathLosesItsBeginningNotTheLength) {
  QTemporaryDir elsewhere;
  QString folder = elsewhere.path();
  // Four folders of 33 characters each, slash included, add 132 characters to the path, more than
  // the file line can show.
  for (int depth = 0; depth < 4; ++depth) {
    folder += "/a-folder-with-a-rather-long-name";
    ASSERT_TRUE(QDir().mkpath(folder));
  }
  const QString chosen = folder + "/LowTone-64k.mp3";
  write_bytes(chosen, QByteArray::fromStdString(support::song_bytes(1000)));
  set_file_open_dialog([&](QWidget*, const FileOpenRequest&) { return std::optional(chosen); });
  open();
  QTest::mouseClick(find("FileButton"), Qt::LeftButton);

  auto* info = find<QLabel>("FileInfo");
  // The cut is marked with an ellipsis, U+2026, in place of the lost beginning.
  EXPECT_TRUE(info->text().startsWith(QChar(0x2026))) << info->text().toStdString();
  EXPECT_TRUE(info->text().endsWith("/LowTone-64k.mp3: 1000 Bytes")) << info->text().toStdString();
  // Measured in the label's own font, since the number of characters says nothing certain about
  // the width.
  EXPECT_LE(info->fontMetrics().horizontalAdvance(info->text()), info->width());
  EXPECT_EQ(info->toolTip(), chosen + ": 1000 Bytes");
}

TEST_F(Downloads, CancellingTheDialogOnlyGoesBackToTheProgramsDirectory) {
  put("song.mp3", 700);
  open();
  // A finished transfer gives the name, the texts and the bar values that cancelling must leave as
  // they are.
  double_click("song.mp3");
  const QImage bar_before = bar();
  set_file_open_dialog([](QWidget*, const FileOpenRequest&) { return std::nullopt; });
  // Moved away on purpose: without this the directory would already be the program's, and the last
  // check would pass even if cancelling did nothing.
  QDir::setCurrent(work.path());
  QTest::mouseClick(find("FileButton"), Qt::LeftButton);

  EXPECT_EQ(window->FileName, "song.mp3");
  EXPECT_EQ(text("FileInfo"), "song.mp3: 700 Bytes");
  EXPECT_EQ(text("Status"), "Loading Completed");
  EXPECT_EQ(bar(), bar_before);
  EXPECT_EQ(QDir::currentPath(), QString::fromStdString(program_dir()));
}

// A name with a newline and an escape sequence keeps the caption on one line, the length
// beside the name and no escape in the text.
TEST_F(Downloads, FileInfoShowsANameWithControlCharactersOnOneLine) {
  const QString name = "two\nlines\x1b[31m.mp3";
  const QByteArray song = put(name, 300);
  open();
  double_click(name);

  EXPECT_EQ(captured(), song);
  // The newline and the escape character each become one U+FFFD. The rest of the sequence, "[31m",
  // is harmless without its first character and stays as plain text.
  EXPECT_EQ(text("FileInfo"), "two\uFFFDlines\uFFFD[31m.mp3: 300 Bytes");
  EXPECT_EQ(window->FileName, name) << "the name itself is kept as it is";
}

// How the user's input reaches the window: straight to a widget, or through the window as
// the window system delivers it.
enum class Route { widget, window };

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failed test.
void PrintTo(Route route, std::ostream* os) {
  *os << (route == Route::widget ? "to the widget" : "through the window");
}

// Runs each test once per route. The widget route chooses the receiver itself; the window route
// leaves it to Qt to find the receiver from the position or the focus, so it also covers what
// happens on the way.
class CancelInput : public Downloads, public ::testing::WithParamInterface<Route> {
 protected:
  // Gives the middle of the control in window coordinates, which events sent to the window handle
  // need.
  QPoint in_window(const char* name) {
    QWidget* widget = find(name);
    return widget->mapTo(&*window, widget->rect().center());
  }
  void press(const char* name) {
    if (GetParam() == Route::widget) {
      QTest::mousePress(find(name), Qt::LeftButton);
    } else {
      QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, in_window(name));
    }
  }
  // A widget-level release goes to the widget pressed on, as the toolkit's grab would send
  // it, wherever the pointer is.
  void release(const char* pressed, const char* over) {
    if (GetParam() == Route::widget) {
      QWidget* widget = find(pressed);
      // The point over the other control is expressed in the pressed widget's coordinates, so it
      // can lie outside that widget, even at negative values. That is how the widget learns that
      // the pointer has left it.
      const QPoint at = widget->mapFrom(&*window, in_window(over));
      QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    } else {
      QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, in_window(over));
    }
  }
  void double_click_by_route(const QString& entry) {
    if (GetParam() == Route::widget) {
      double_click(entry);
      return;
    }
    auto* list = find<FileListBox>("fileMP3");
    const QListWidgetItem* item = entry_named(list, entry);
    ASSERT_NE(item, nullptr) << entry.toStdString();
    const QPoint at = list->viewport()->mapTo(&*window, list->visualItemRect(item).center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
  }
  void key(Qt::Key key) {
    if (GetParam() == Route::widget) {
      QTest::keyClick(find("CancelButton"), key);
    } else {
      // No receiver is named here: the key goes to whichever widget has the focus.
      QTest::keyClick(window->windowHandle(), key);
    }
  }
};

TEST_P(CancelInput, ReleaseOverCancelAbortsWhileTheBoardWaits) {
  put("song.mp3", 2000);
  open(pcport::RequestMode::held_low);
  // Counts clicks that reach the button itself. The abort has to come about without one.
  QSignalSpy cancel_clicked(find<QPushButton>("CancelButton"), &QPushButton::clicked);
  during_transfers({[this] { key(Qt::Key_Space); },  // aimed at Cancel, which has the focus
                    [this] { press("CancelButton"); },
                    [this] { release("CancelButton", "CancelButton"); }});
  double_click("song.mp3");

  EXPECT_EQ(steps_left, 0u);
  EXPECT_EQ(text("Status"), "Aborted by user");
  EXPECT_FALSE(transferring());
  EXPECT_EQ(bar().pixel(bar().width() - 1, 0), kBlue) << "the bar ends full";
  EXPECT_EQ(captured(), QByteArray()) << "the board never asked for data";
  EXPECT_EQ(QDir::currentPath(), QString::fromStdString(program_dir()));
  // Lets events still queued be delivered first, so that a late click would be counted by the
  // check that follows.
  testing::until_queue_idle();
  EXPECT_EQ(cancel_clicked.count(), 0) << "input aimed at Cancel is dropped";
}

TEST_P(CancelInput, PressOnCancelReleasedElsewhereDoesNotAbort) {
  put("song.mp3", 2000);
  open(pcport::RequestMode::held_low);
  QString status_after;
  bool still_running = false;
  // The board never asks for data, so the transfer cannot end by itself. The last two steps
  // therefore press and release on Cancel properly; without them the double-click below would not
  // return.
  during_transfers(
      {[this] { press("CancelButton"); }, [this] { release("CancelButton", "fileMP3"); },
       [&] {
         status_after = text("Status");
         still_running = transferring();
       },
       [this] { press("CancelButton"); }, [this] { release("CancelButton", "CancelButton"); }});
  double_click("song.mp3");

  EXPECT_TRUE(still_running);
  EXPECT_EQ(status_after, "Loading ...");
  EXPECT_EQ(text("Status"), "Aborted by user");
}

// One release over Cancel ends one transfer: a double-click on another file held meanwhile
// starts its transfer afterwards, which goes on until Cancel is released over again.
TEST_P(CancelInput, OneReleaseEndsOneTransfer) {
  put("first.mp3", 2000);
  put("second.mp3", 1500);
  open(pcport::RequestMode::held_low);
  QString second_status;
  // The first three steps run in the first transfer and its release ends it. The fourth then reads
  // the texts of the second transfer, which must still be loading, and the last two end that one.
  during_transfers(
      {[this] { double_click_by_route("second.mp3"); }, [this] { press("CancelButton"); },
       [this] { release("CancelButton", "CancelButton"); },
       [&] { second_status = text("FileInfo") + " " + text("Status"); },
       [this] { press("CancelButton"); }, [this] { release("CancelButton", "CancelButton"); }});
  double_click("first.mp3");
  // The second transfer starts from input that was held back, so events are turned until it is
  // over. Both conditions count: between the two transfers nothing is transferring although steps
  // are left.
  ASSERT_TRUE(eventually([&] { return steps_left == 0 && !transferring(); }))
      << steps_left << " steps left; " << text("FileInfo").toStdString() << " "
      << text("Status").toStdString();
  EXPECT_EQ(second_status, "second.mp3: 1500 Bytes Loading ...");
  EXPECT_EQ(text("Status"), "Aborted by user");
}

// The returned names become part of the test names, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Routes, CancelInput, ::testing::Values(Route::widget, Route::window),
                         [](const auto& info) {
                           return info.param == Route::widget ? "ToWidget" : "ThroughWindow";
                         });

// The status line names a port without a board in the room beside its box, between the two
// buttons, where the whole text shows.
// No search has run when the window opens: the port dialog is to offer every LPT.
TEST_F(Downloads, TheWindowOffersThePortDialogEveryPort) {
  // Cleared first, so the bits checked below must have been set while the window opened.
  PortsPresent = 0;
  open();
  for (const pcport::LptPort& port : pcport::kLptPorts) {
    EXPECT_NE(PortsPresent & port.mask_bit(), 0u) << port.name;
  }
}

TEST_F(Downloads, APortWithoutABoardIsNamedInTheStatusLine) {
  put("song.mp3", 3000);
  // The board sits on LPT1, so with code 3 chosen nothing answers and the transfer has to give up
  // before the first byte.
  open(pcport::RequestMode::normal, 3);
  double_click("song.mp3");

  EXPECT_EQ(captured(), QByteArray());
  EXPECT_EQ(pcport::sim::summary().bytes_received, 0u);
  auto* status = find<QLabel>("Status");
  EXPECT_EQ(status->text(), "No board answers on LPT3 at 0x3BC: choose its port with Set LPT");
  EXPECT_FALSE(transferring());
  EXPECT_EQ(bar().pixel(bar().width() - 1, 0), kBlue) << "the bar ends full";
  const QRect room = status->geometry();
  EXPECT_GT(room.left(), find("FileButton")->geometry().right());
  EXPECT_LT(room.right(), find("CancelButton")->geometry().left());
  EXPECT_LE(room.bottom(), window->rect().bottom());
  EXPECT_TRUE(status->wordWrap());
  // Lays the text out at the label's width with 65536 pixels of height, so the result is the
  // height the wrapped lines really need, not one cut to the label.
  const QRect needed = status->fontMetrics().boundingRect(QRect(0, 0, room.width(), 1 << 16),
                                                          Qt::TextWordWrap, status->text());
  EXPECT_LE(needed.width(), room.width());
  EXPECT_LE(needed.height(), room.height());

  // A text of its own size goes back into the box.
  bound::SetPrinterAddress_(PortCode = 1);
  double_click("song.mp3");
  EXPECT_EQ(status->text(), "Loading Completed");
  // A twip is 1/1440 inch, so 1995 by 300 twips is 133 by 20 pixels at 96 dots per inch. The wider
  // room is for the long message only.
  EXPECT_EQ(status->geometry(), twips_rect(&*window, 3300, 1200, 1995, 300));
}

TEST_F(Downloads, OtherInputWaitsForTheEndOfTheTransfer) {
  put("first.mp3", 2000);
  put("second.mp3", 1500);
  open(pcport::RequestMode::held_low);
  std::vector<QString> shown;
  // The double-click on the second entry arrives during the first transfer, so the first reading
  // must still name the first file. The click on Cancel then ends that transfer, and the second
  // reading comes from the one that was waiting.
  during_transfers({[this] { double_click("second.mp3"); },
                    [&] { shown.push_back(text("FileInfo")); },
                    [this] { QTest::mouseClick(find("CancelButton"), Qt::LeftButton); },
                    // the double-click on the second entry, delivered once the first ended
                    [&] { shown.push_back(text("FileInfo")); },
                    [this] { QTest::mouseClick(find("CancelButton"), Qt::LeftButton); }});
  double_click("first.mp3");
  // The double-click above can return before the held one has run its course, so the test waits
  // for all the steps and for the end of the transfer.
  ASSERT_TRUE(eventually([&] { return steps_left == 0 && !transferring(); }));

  EXPECT_EQ(shown, std::vector<QString>({"first.mp3: 2000 Bytes", "second.mp3: 1500 Bytes"}));
  EXPECT_EQ(window->FileName, "second.mp3");
  EXPECT_EQ(text("Status"), "Aborted by user");
}

}  // namespace
}  // namespace museload
