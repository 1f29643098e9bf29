// MUSELOAD: streams MP3 files to the decoder board on a parallel port.
#include <QApplication>
#include <QSocketNotifier>
#include <memory>
#include <string>

#include "binding.h"
#include "failure.h"
#include "frmdownload.h"
#include "messagequeue.h"
#include "pcport/ending.h"
#include "pcport/stopping.h"
#include "platform_start.h"
#include "stop_signals.h"
#include "widgetdump.h"

// The platform under PINWEAVE stops the program when its machine cannot start (a bad
// PCPORT_* setting, a real port that cannot be had); a user who started MUSELOAD from the
// desktop sees why in a box before it ends.
extern "C" [[gnu::visibility("default")]] void pcport_stopping(const char* reason) {
  museload::end_platform_capture();
  museload::report_stop(reason);
}

// The user ends MUSELOAD by closing its window, when they choose: it goes at once, and what
// the simulated board still plays is cut rather than waited for.
extern "C" [[gnu::visibility("default")]] int pcport_ending_waits() {
  return 0;
}

int main(int argc, char* argv[]) {
  // A stop signal ends a running transfer between two bytes (the engine asks), then the
  // program, with 128 + the signal; the platform writes its files at the normal exit. Caught
  // from the first moment, so that none ends the program by its default action.
  museload::catch_stop_signals();
  QApplication app(argc, argv);
  QSocketNotifier stop(museload::stop_signal_fd(), QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated,
                   [] { QCoreApplication::exit(museload::stop_status()); });
  museload::register_message_queue();
  museload::install_widget_dump();
  // A setting the platform cannot honour stops the program here, before the window shows.
  const std::string said = museload::start_platform();
  std::unique_ptr<museload::frmDownLoad> window;
  try {
    window = std::make_unique<museload::frmDownLoad>();
  } catch (const museload::BindError& error) {
    museload::report_failure(nullptr, error.what());
    return 1;
  }
  window->tell_platform(said);
  window->show();
  return app.exec();
}
