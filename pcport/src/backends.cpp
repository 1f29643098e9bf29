#include "backends.h"

namespace pcport {

void MachineFiles::commit() {
  if (capture) capture->commit();
}

void MachineFiles::abandon() {
  if (capture) capture->abandon();
}

std::variant<MachineFiles, std::string> open_machine_files(const Settings& settings) {
  MachineFiles files;
  // Only a simulated board receives a stream.
  if (settings.machine == MachineKind::sim && settings.board_port != 0 &&
      !settings.capture.empty()) {
    auto opened = output::File::open("PCPORT_CAPTURE", settings.capture, output::Mode::replace);
    if (auto* error = std::get_if<std::string>(&opened)) return *error;
    files.capture = std::move(std::get<std::unique_ptr<output::File>>(opened));
  }
  return files;
}

Built make_machine(const Settings& settings, MachineFiles files) {
  if (settings.machine == MachineKind::hw) {
    Built built = make_hw_machine(settings);
    if (std::holds_alternative<std::string>(built)) {
      files.abandon();
    } else {
      files.commit();
    }
    return built;
  }
  files.commit();
  return make_sim_machine(settings, std::move(files));
}

const Machine* null_machine() {
  static const Machine machine = {
      [](uint16_t, uint8_t) {},
      [](uint16_t) -> uint8_t { return 0xFF; },
      [](unsigned) -> uint8_t { return 0xFF; },
      [](unsigned) -> uint8_t { return 0xFF; },
      [](unsigned) -> uint16_t { return 0; },
  };
  return &machine;
}

}  // namespace pcport
