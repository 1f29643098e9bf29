// MUSELOAD: streams MP3 files to the decoder board on a parallel port.
#include <QApplication>
#include <memory>

#include "binding.h"
#include "failure.h"
#include "frmdownload.h"
#include "messagequeue.h"
#include "widgetdump.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  museload::register_message_queue();
  museload::install_widget_dump();
  std::unique_ptr<museload::frmDownLoad> window;
  try {
    window = std::make_unique<museload::frmDownLoad>();
  } catch (const museload::BindError& error) {
    museload::report_failure(nullptr, error.what());
    return 1;
  }
  window->show();
  return app.exec();
}
