/*
 * Writes signal changes as Value Change Dump text: the constructor puts the header and starting
 * values, change appends one value, and end adds the closing time. All text goes through put,
 * which reports the first failed write and drops everything after it. written_at_ holds the last
 * time written, so that times only rise.
 */
#include "line_dump.h"

#include "pcport/printable.h"

namespace pcport::sim {
namespace {

// Each signal's one-character code and name; sigrok's bus decoder takes the names as channels.
constexpr std::array<std::pair<char, const char*>, LineDump::kSignals> kNames = {{
    {'c', "clock"},
    {'d', "data"},
    {'r', "request"},
    {'C', "drive_clock"},
    {'D', "drive_data"},
}};

}  // namespace

LineDump::LineDump(std::unique_ptr<output::File> file, uint64_t at_ns, const Values& start)
    : file_(std::move(file)), values_(start), written_at_(at_ns) {
  std::string header = "$timescale 1 ns $end\n$scope module board $end\n";
  for (const auto& [code, name] : kNames)
    header += std::string("$var wire 1 ") + code + ' ' + name + " $end\n";
  header += "$upscope $end\n$enddefinitions $end\n#" + std::to_string(at_ns) + "\n$dumpvars\n";
  // Values and names are paired by index, so kNames must keep the order of Signal.
  for (size_t i = 0; i < kNames.size(); ++i)
    header += std::string{values_[i], kNames[i].first, '\n'};
  header += "$end\n";
  put(header);
}

LineDump::~LineDump() {
  // A failed write has already been told, so a failing close is reported only without one.
  if (!file_->close() && !failed_) {
    file_->tell("PCPORT_VCD: writing \"" + printable(file_->path()) + "\" failed (" + file_->why() +
                "); free space on its disk or name another file");
  }
}

void LineDump::end(uint64_t at_ns) {
  if (at_ns > written_at_) put("#" + std::to_string(at_ns) + "\n");
  written_at_ = at_ns;
}

void LineDump::change(uint64_t at_ns, Signal signal, char value) {
  values_[signal] = value;
  std::string text;
  // Changes at one moment share a time line: at 500, 500 and 700, only the first and third write
  // one.
  if (at_ns > written_at_) {
    written_at_ = at_ns;
    text = "#" + std::to_string(at_ns) + "\n";
  }
  text += value;
  text += kNames[signal].first;
  text += '\n';
  put(text);
}

void LineDump::put(const std::string& text) {
  if (failed_ || file_->write(text.data(), text.size())) return;
  failed_ = true;
  file_->tell("PCPORT_VCD: writing \"" + printable(file_->path()) + "\" failed (" + file_->why() +
              "); the dump stops here: free space on its disk or name another file");
}

}  // namespace pcport::sim
