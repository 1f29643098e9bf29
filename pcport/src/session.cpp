#include "session.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "backends.h"
#include "fail.h"
#include "output.h"
#include "output_identity.h"
#include "trace.h"
#include "waits.h"

namespace pcport::session {
namespace {

bool started = false;
std::optional<Settings> in_force;  // the settings of the last start that went ahead
const Backend* running = nullptr;  // the machine started last, until it is stopped
std::unique_ptr<output::File> report;

// Opens the file `variable` names into `file`, or leaves it null when it names none.
std::optional<std::string> open_into(std::unique_ptr<output::File>& file, std::string_view variable,
                                     const std::string& path, output::Mode mode) {
  if (path.empty()) return {};
  auto opened = output::File::open(std::string(variable), path, mode);
  if (auto* error = std::get_if<std::string>(&opened)) return *error;
  file = std::move(std::get<std::unique_ptr<output::File>>(opened));
  return {};
}

void write_report() {
  const bool counts = running != nullptr && running->summary != nullptr;
  const std::string text = summary_text(counts ? running->summary() : Summary{});
  if (report->write(text.data(), text.size()) && report->close()) return;
  if (report->in_place()) {
    report->tell(report->named() + "the report is incomplete (" + report->why() + ")");
  } else {
    report->tell_unwritten("the report could not be written (" + report->why() + ")");
  }
}

// The report needs the machine's counters, so it goes out before the machine is taken down, and
// after the machine has settled. A
// machine that never started has counted nothing worth a report. A file that could not be
// written makes the exit status 2 where the program meant to end well.
void at_exit(int status, void*) {
  if (running != nullptr && running->settle != nullptr) running->settle();
  if (started && report != nullptr) write_report();
  report.reset();
  stop_machine();
  trace::to_file(nullptr);
  // A program its user stopped (pcport::end_waits) ends with the status it gives a stop.
  if (status == 0 && output::any_failed() && !waits::ended()) {
    std::fflush(nullptr);
    std::_Exit(2);
  }
}

// The exit handler is this library's code, and no exit handler can be taken back: from the
// first start on, the library stays loaded, so a client that releases PINWEAVE or BUSTAP
// (and with them the last hold on the platform) leaves the handler's code in place. The
// machine lives on until the exit, as a PC outlives a driver let go of, and a client that
// loads the library again finds it as it was.
bool hold_exit_handler() {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&at_exit), &self) != 0 && self.dli_fname != nullptr) {
    ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
  return ::on_exit(at_exit, nullptr) == 0;
}

}  // namespace

void ensure_started() {
  // Threads that make their first port access at once start one machine: the first to come
  // starts it, the others wait here and find it started.
  static std::mutex starting;
  const std::lock_guard lock(starting);
  if (started) return;
  auto parsed = parse_settings(std::getenv);
  if (auto* error = std::get_if<std::string>(&parsed)) fail(*error);
  start(std::get<Settings>(parsed));
}

void start(const Settings& settings) {
  static bool exit_handler = hold_exit_handler();
  (void)exit_handler;
  // What an earlier start put in force ends first: its board writes its capture and its
  // trace file closes; its report is dropped, as a report tells of the last machine only.
  stop_machine();
  trace::to_file(nullptr);
  if (report != nullptr) report->abandon();
  report.reset();

  // Every file is opened, and the machine built, before any file is made or emptied: a start
  // that is refused leaves each file as it was.
  std::unique_ptr<output::File> trace_file;
  std::unique_ptr<output::File> report_file;
  const auto refuse = [&](const std::string& why) {
    for (output::File* file : {trace_file.get(), report_file.get()}) {
      if (file != nullptr) file->abandon();
    }
    fail(why);
  };
  if (auto shared = output::shared_file(settings)) refuse(*shared);
  if (auto running_from = output::running_file(settings)) refuse(*running_from);
  if (auto error = open_into(trace_file, "PCPORT_TRACE", settings.trace, output::Mode::append)) {
    refuse(*error);
  }
  if (auto error = open_into(report_file, "PCPORT_REPORT", settings.report, output::Mode::whole)) {
    refuse(*error);
  }
  const Backend& chosen = backend(settings.machine);
  Built built = chosen.start(settings);
  if (auto* error = std::get_if<std::string>(&built)) refuse(*error);

  running = &chosen;
  trace::to_file(std::move(trace_file));
  report = std::move(report_file);
  trace::route(std::get<const Machine*>(built));
  in_force = settings;
  started = true;
}

const Settings* settings_in_force() {
  return in_force ? &*in_force : nullptr;
}

void stop_machine() {
  if (running != nullptr) running->stop();
  running = nullptr;
}

}  // namespace pcport::session
