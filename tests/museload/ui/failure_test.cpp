// A binding that fails during a download, in a process of its own: no message queue is
// registered before the first transfer, so the Cancel button's queue cannot be bound.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "binding.h"
#include "frmdownload.h"
#include "pcport/sim.h"
#include "settings_file.h"
#include "support/song.h"
#include "ui_test_support.h"

namespace museload {
namespace {

using testing::control;
using testing::write_bytes;

TEST(DownloadFailure, IsReportedInABoxThatTakesTheUsersClick) {
  QTemporaryDir listed;
  write_bytes(listed.filePath("song.mp3"), QByteArray::fromStdString(support::song_bytes(300)));
  const QString saved_cwd = QDir::currentPath();
  QDir::setCurrent(listed.path());
  pcport::Settings settings;
  settings.sim.pace = pcport::Pace::virtual_clock;
  pcport::sim::reset(settings);
  frmDownLoad window;
  QDir::setCurrent(saved_cwd);
  PortCode = 1;
  bound::SetPrinterAddress_(PortCode);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  ASSERT_EQ(binding_table()[1].address, nullptr) << "PeekMessage was bound before this test";
  register_user_module(nullptr, nullptr);

  QString reported;
  bool closed_by_click = false;
  // Clicks OK on the box once it shows; a box the click did not close is hidden directly.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    closer.stop();
    reported = box->text();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    closed_by_click = !box->isVisible();
    if (!closed_by_click) box->hide();
  });
  closer.start(5);
  auto* list = control<FileListBox>(window, "fileMP3");
  const QPoint at = list->visualItemRect(list->item(0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);

  EXPECT_TRUE(reported.startsWith("User: ")) << reported.toStdString();
  EXPECT_TRUE(closed_by_click) << "the click on OK was held back as transfer input";
  EXPECT_TRUE(control<QPushButton>(window, "FileButton")->isEnabled());
}

}  // namespace
}  // namespace museload
