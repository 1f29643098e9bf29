// The toolkit layer: twips, the picture box, the file list box and the file-open dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <iterator>
#include <string>
#include <vector>

#include "filelistbox.h"
#include "fileopendialog.h"
#include "picturebox.h"
#include "twips.h"
#include "ui_test_support.h"

namespace museload {
namespace {

using testing::eventually;
using testing::write_bytes;

// A twip is 1/1440 inch, so at 96 DPI a pixel is 15 twips, and the result is rounded to the
// nearest pixel: 7 twips (0.47) give 0, 8 twips (0.53) give 1, and 5000 (333.33) give 333.
TEST(Twips, ConvertAtTheScreensLogicalDpi) {
  QWidget widget;
  // The expected pixels hold for 96 DPI alone, so on another screen the test stops here instead of
  // failing case by case.
  ASSERT_EQ(widget.logicalDpiX(), 96);
  const struct {
    int twips, px;
  } cases[] = {{8835, 589}, {1980, 132}, {15, 1}, {7, 0}, {8, 1}, {5000, 333}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(twips_to_px(&widget, c.twips), c.px) << c.twips;
  // Position and size are each converted on their own: 1740/15 = 116, 600/15 = 40, 5000/15 = 333.3
  // and 500/15 = 33.3, the last two rounded down.
  EXPECT_EQ(twips_rect(&widget, 1740, 600, 5000, 500), QRect(116, 40, 333, 33));
}

// The drawing modes on pixels of known colours: copy replaces, not-xor gives
// NOT (pen XOR pixel).
TEST(PictureBox, DrawingModesCombinePenAndPixel) {
  // Worked for the red pixel under a blue pen: FF0000 XOR 0000FF is FF00FF, and its complement is
  // 00FF00. The first two rows together show that drawing twice with one pen restores the pixel
  // (white, blue, white), and the white pen rows show that it leaves a pixel alone.
  const struct {
    QRgb pixel, pen;
    PictureBox::DrawMode mode;
    QRgb result;
  } cases[] = {
      {0xFFFFFF, 0x0000FF, PictureBox::kNotXorPen, 0x0000FF},
      {0x0000FF, 0x0000FF, PictureBox::kNotXorPen, 0xFFFFFF},
      {0x0000FF, 0xFFFFFF, PictureBox::kNotXorPen, 0x0000FF},
      {0xFF0000, 0x0000FF, PictureBox::kNotXorPen, 0x00FF00},
      {0x123456, 0xFFFFFF, PictureBox::kNotXorPen, 0x123456},
      {0x0000FF, 0xFF0000, PictureBox::kCopyPen, 0xFF0000},
  };
  for (const auto& c : cases) {
    PictureBox box(nullptr);
    box.resize(24, 14);
    // The background comes before the drawing, since setting it clears what was drawn.
    box.set_back_color(QColor(c.pixel));
    box.set_draw_mode(c.mode);
    // The arguments are two corners, not a corner and a size: x runs from 2 to 6 and y from 3 to
    // 4, with 7 and 5 already outside.
    box.fill_rect(2, 3, 7, 5, QColor(c.pen));
    const QImage& drawing = box.drawing();
    // QImage::pixel puts an opaque alpha in the top byte; the mask drops it so that the value
    // compares with the plain RGB of the table.
    EXPECT_EQ(drawing.pixel(2, 3) & 0xFFFFFF, c.result) << std::hex << c.pixel << " " << c.pen;
    EXPECT_EQ(drawing.pixel(6, 4) & 0xFFFFFF, c.result);
    // The right and bottom corner lie outside the rectangle.
    EXPECT_EQ(drawing.pixel(7, 4) & 0xFFFFFF, c.pixel);
    EXPECT_EQ(drawing.pixel(6, 5) & 0xFFFFFF, c.pixel);
  }
}

TEST(PictureBox, KeepsItsDrawingInsideTheBorderAcrossRepaints) {
  PictureBox box(nullptr);
  box.resize(40, 20);
  box.set_back_color(Qt::white);
  box.fill_rect(0, 0, 10, 16, Qt::blue);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // The first pass checks the drawing as shown, the second that a repaint brings it back from the
  // stored image.
  for (int repaint = 0; repaint < 2; ++repaint) {
    const QImage shown = box.grab().toImage();
    // The drawing is 36 x 16, the 40 x 20 box less two pixels of border on each side. QImage's
    // comparison also compares formats, hence the conversion of the grabbed part.
    EXPECT_EQ(shown.copy(PictureBox::kBorder, PictureBox::kBorder, 36, 16)
                  .convertToFormat(QImage::Format_RGB32),
              box.drawing());
    box.repaint();
  }
  box.set_back_color(Qt::red);
  EXPECT_EQ(box.drawing().pixel(0, 0), QColor(Qt::red).rgb()) << "a new background clears";
}

// The sunken border pixel by pixel: the palette's dark and light colours outside, shadow and
// midlight inside, the light and midlight edges over the corners they share; the drawing
// (white here) within.
TEST(PictureBox, DrawsASunkenBorderOfTwoPixels) {
  PictureBox box(nullptr);
  QPalette palette = box.palette();
  // Five distinct colours, so a pixel's colour names its role. The palette calls below index this
  // array, so its order matters.
  const std::pair<char, QColor> roles[] = {
      {'D', Qt::darkBlue}, {'L', Qt::yellow}, {'S', Qt::black}, {'M', Qt::cyan}, {'.', Qt::white}};
  palette.setColor(QPalette::Dark, roles[0].second);
  palette.setColor(QPalette::Light, roles[1].second);
  palette.setColor(QPalette::Shadow, roles[2].second);
  palette.setColor(QPalette::Midlight, roles[3].second);
  box.setPalette(palette);
  // Two border pixels on each side leave 4 x 2 for the drawing, enough to tell edges, corners and
  // inside apart.
  box.resize(8, 6);
  box.set_back_color(Qt::white);
  const char* const expected[] = {
      "DDDDDDDL",  //
      "DSSSSSML",  //
      "DS....ML",  //
      "DS....ML",  //
      "DMMMMMML",  //
      "LLLLLLLL",  //
  };
  const QImage shown = box.grab().toImage();
  std::vector<std::string> got;
  for (int y = 0; y < shown.height(); ++y) {
    std::string row;
    for (int x = 0; x < shown.width(); ++x) {
      // A colour outside the table stays '?' and so shows up in the printed rows of a failure.
      char role = '?';
      for (const auto& [name, color] : roles) {
        if (shown.pixelColor(x, y) == color) role = name;
      }
      row += role;
    }
    got.push_back(row);
  }
  EXPECT_EQ(got, std::vector<std::string>(std::begin(expected), std::end(expected)));
}

// The pattern has to match the whole name: "a.mp3.txt" goes on after it, "mp3" has no dot, and
// "folder.mp3" is a directory. The order ignores case too, as by character code "SONG.MP3" would
// come before "b.Mp3".
TEST(FileListBox, ShowsMatchingFilesOfTheCurrentDirectoryWithoutRegardToCase) {
  QTemporaryDir dir;
  for (const char* name : {"SONG.MP3", "b.Mp3", "a.mp3.txt", "notes.txt", "mp3"}) {
    write_bytes(dir.filePath(name), "x");
  }
  QDir(dir.path()).mkdir("folder.mp3");
  const QString before = QDir::currentPath();
  // The list takes its directory from the current one when constructed. The old one is put back at
  // once, so the process is not left in a temporary directory.
  QDir::setCurrent(dir.path());
  FileListBox list("*.mp3", nullptr);
  QDir::setCurrent(before);

  QStringList shown;
  for (int i = 0; i < list.count(); ++i) shown << list.item(i)->text();
  EXPECT_EQ(shown, QStringList({"b.Mp3", "SONG.MP3"}));
  EXPECT_EQ(list.path(), QDir(dir.path()).canonicalPath()) << "the directory stays with the list";
}

// Each entry holds one row, whatever its name holds, and shows the whole name in its tooltip;
// the name itself stays as it is in the directory.
TEST(FileListBox, ShowsEachNameOnOneRowWithItsTooltip) {
  // The newline is shown as U+FFFD in both text and tooltip, so the shown text is not a usable
  // file name; file_name() gives the real one.
  QTemporaryDir dir;
  write_bytes(dir.filePath("two\nlines.mp3"), "x");
  write_bytes(dir.filePath("Track 0001 - Somewhere far beyond the edge of the box.mp3"), "x");
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  FileListBox list("*.mp3", nullptr);
  QDir::setCurrent(before);

  ASSERT_EQ(list.count(), 2);
  const struct {
    QString shown;
    QString name;
  } rows[] = {
      {"Track 0001 - Somewhere far beyond the edge of the box.mp3",
       "Track 0001 - Somewhere far beyond the edge of the box.mp3"},
      {"two\uFFFDlines.mp3", "two\nlines.mp3"},
  };
  for (int row = 0; row < 2; ++row) {
    const QListWidgetItem& entry = *list.item(row);
    EXPECT_EQ(entry.text(), rows[row].shown);
    EXPECT_EQ(entry.toolTip(), rows[row].shown);
    EXPECT_EQ(FileListBox::file_name(entry), rows[row].name);
  }
  EXPECT_EQ(list.visualItemRect(list.item(1)).height(), list.visualItemRect(list.item(0)).height())
      << "the name with a newline takes one row";
}

// Files that come and go while the list shows come and go in it; the current entry stays.
TEST(FileListBox, FollowsTheDirectory) {
  QTemporaryDir dir;
  write_bytes(dir.filePath("b.mp3"), "x");
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  FileListBox list("*.mp3", nullptr);
  QDir::setCurrent(before);
  // "b.mp3" starts as row 0 and moves to row 1 when "a.mp3" arrives, so the current entry has to
  // follow the file and not the row number.
  list.setCurrentRow(0);
  const auto shown = [&list] {
    QStringList names;
    for (int i = 0; i < list.count(); ++i) names << FileListBox::file_name(*list.item(i));
    return names;
  };

  write_bytes(dir.filePath("a.mp3"), "x");
  // The list learns of the change through events, so the test polls while they run instead of
  // looking once.
  EXPECT_TRUE(eventually([&] {
    return shown() == QStringList({"a.mp3", "b.mp3"});
  })) << shown().join(' ').toStdString();
  ASSERT_NE(list.currentItem(), nullptr);
  EXPECT_EQ(FileListBox::file_name(*list.currentItem()), "b.mp3");
  QFile::remove(dir.filePath("b.mp3"));
  EXPECT_TRUE(eventually([&] { return shown() == QStringList({"a.mp3"}); }))
      << shown().join(' ').toStdString();
}

// A name wider than the box is cut at its edge: no horizontal bar takes the room of a row, and
// so none comes and goes.
TEST(FileListBox, ScrollsUpAndDownOnly) {
  QTemporaryDir dir;
  for (const char* name : {"a.mp3", "A-name-far-wider-than-the-box.mp3", "c.mp3"}) {
    write_bytes(dir.filePath(name), "x");
  }
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir.path());
  FileListBox list("*.mp3", nullptr);
  QDir::setCurrent(before);
  list.setGeometry(0, 0, 125, 108);  // the main window's list at 96 DPI
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  // Without a name wider than the viewport no horizontal bar would be needed, and the checks below
  // would prove nothing.
  ASSERT_GT(list.sizeHintForColumn(0), list.viewport()->width()) << "the name fits the box";
  EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
  EXPECT_EQ(list.viewport()->height(), list.height() - 2 * list.frameWidth());
}

// What the standard dialog showed and answered, gathered while it is open.
struct DialogSeen {
  QString title;
  QStringList entries;
  QString selected_entry;
  QStringList selected_files;
  // The row counts start at -1, which tells "never counted" from a directory that showed no rows.
  int rows_with_mp3_filter = -1;
  int rows_with_all_files = -1;
};

// Counts the rows under the directory the dialog shows. The file model fills in the background, so
// this polls until a row appears; if none does, the answer is 0 after the full wait.
int rows_shown(QFileDialog& dialog) {
  auto* view = dialog.findChild<QListView*>("listView");
  int rows = -1;
  eventually([&] {
    rows = view->model()->rowCount(view->rootIndex());
    return rows > 0;
  });
  return rows;
}

TEST(FileOpenDialog, ShowsTheFilterEntriesInOrderAndReturnsTheFullPath) {
  QTemporaryDir dir;
  for (const char* name : {"song.mp3", "README", "notes.txt"}) write_bytes(dir.filePath(name), "x");
  DialogSeen seen;
  // standard_file_open blocks until the dialog ends, so the steps are queued beforehand and run
  // inside the dialog's own event loop. The captured locals outlive that call.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    seen.title = dialog->windowTitle();
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    for (int i = 0; i < types->count(); ++i) seen.entries << types->itemText(i);
    seen.selected_entry = types->currentText();
    seen.selected_files = dialog->selectedFiles();
    seen.rows_with_mp3_filter = rows_shown(*dialog);
    types->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt sends for a user's choice and
    // on which the dialog changes its filter.
    emit types->activated(1);
    // rows_shown is content with one row, which the old filter already gives, so this waits until
    // all three files are listed.
    eventually([&] { return rows_shown(*dialog) == 3; });
    seen.rows_with_all_files = rows_shown(*dialog);
    // A bare name is typed, yet the full path is expected back: the dialog resolves it against the
    // directory of the proposed file.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("README");
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  // The filter string alternates label and pattern, split at '|': four parts make two entries, of
  // which the labels are shown and the first is selected.
  const std::optional<QString> chosen = standard_file_open(
      nullptr, {"STA003 FirmWare Downloading", "Files (*.mp3)|*.mp3|All Files (*.*)|*.*",
                dir.filePath("song.mp3")});

  EXPECT_EQ(seen.title, "STA003 FirmWare Downloading");
  EXPECT_EQ(seen.entries, QStringList({"Files (*.mp3)", "All Files (*.*)"}));
  EXPECT_EQ(seen.selected_entry, "Files (*.mp3)");
  EXPECT_EQ(seen.selected_files, QStringList({dir.filePath("song.mp3")})) << "the proposed name";
  EXPECT_EQ(seen.rows_with_mp3_filter, 1);
  EXPECT_EQ(seen.rows_with_all_files, 3) << "names without a dot show under All Files (*.*)";
  EXPECT_EQ(chosen, dir.filePath("README"));
}

// A dialog closed without a choice yields no value at all, not an empty path.
TEST(FileOpenDialog, CancellingIsToldApartFromAChoice) {
  QTimer::singleShot(0, [] {
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
  });
  EXPECT_EQ(standard_file_open(nullptr, {"Title", "All Files (*.*)|*.*", ""}), std::nullopt);
}

}  // namespace
}  // namespace museload
