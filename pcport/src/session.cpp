#include "session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends.h"
#include "fail.h"
#include "machine.h"
#include "pcport/printable.h"
#include "trace.h"

namespace pcport::session {
namespace {

bool started = false;
std::string report;
std::FILE* report_file = nullptr;

// The report goes out at exit, so its file is opened at start: a name that cannot be written
// stops the program before it runs instead of losing the counters at the end.
std::string open_report(const std::string& path) {
  if (report_file != nullptr) std::fclose(report_file);
  report_file = nullptr;
  report = path;
  if (path.empty()) return {};
  report_file = std::fopen(path.c_str(), "w");
  if (report_file == nullptr) {
    return cannot_open("PCPORT_REPORT", path, "writing");
  }
  return {};
}

void write_report() {
  std::fputs(summary_text(sim::machine_summary()).c_str(), report_file);
  if (std::fclose(report_file) != 0) {
    std::fprintf(stderr, "pcport: PCPORT_REPORT=\"%s\": the report is incomplete (%s)\n",
                 printable(report).c_str(), std::strerror(errno));
  }
  report_file = nullptr;
}

// The report needs the board's counters, so it goes out before the board is taken down. A
// machine that never started has counted nothing worth a report.
void at_exit() {
  if (started && report_file != nullptr) write_report();
  sim::stop_machine();
  trace::to_file({});
}

}  // namespace

void ensure_started() {
  if (started) return;
  auto parsed = parse_settings(std::getenv);
  if (auto* error = std::get_if<std::string>(&parsed)) fail(*error);
  start(std::get<Settings>(parsed));
}

void start(const Settings& settings) {
  static bool exit_handler = std::atexit(at_exit) == 0;
  (void)exit_handler;
  std::string error = trace::to_file(settings.trace);
  if (error.empty()) error = open_report(settings.report);
  if (!error.empty()) fail(error);
  sim::stop_machine();  // a board left from an earlier simulated machine writes its capture
  trace::route(make_machine(settings));
  started = true;
}

}  // namespace pcport::session
