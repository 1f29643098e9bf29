#include "session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends.h"
#include "fail.h"
#include "machine.h"
#include "trace.h"

namespace pcport::session {
namespace {

bool started = false;
std::string report;

void write_report() {
  std::FILE* file = std::fopen(report.c_str(), "w");
  if (file == nullptr) {
    std::fprintf(stderr, "pcport: PCPORT_REPORT=\"%s\": cannot write the report (%s)\n",
                 report.c_str(), std::strerror(errno));
    return;
  }
  std::fputs(summary_text(sim::machine_summary()).c_str(), file);
  if (std::fclose(file) != 0) {
    std::fprintf(stderr, "pcport: PCPORT_REPORT=\"%s\": the report is incomplete (%s)\n",
                 report.c_str(), std::strerror(errno));
  }
}

// The report needs the board's counters, so it goes out before the board is taken down.
void at_exit() {
  if (!report.empty()) write_report();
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
  if (!error.empty()) fail(error);
  report = settings.report;
  sim::stop_machine();  // a board left from an earlier simulated machine writes its capture
  trace::route(make_machine(settings));
  started = true;
}

}  // namespace pcport::session
