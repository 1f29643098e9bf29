// The window tests run in one QApplication per test process, on Qt's offscreen platform unless
// another is named, with the program's message queue serving the "User" rows.
#include <gtest/gtest.h>

#include <QApplication>

#include "messagequeue.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  museload::register_message_queue();
  return RUN_ALL_TESTS();
}
