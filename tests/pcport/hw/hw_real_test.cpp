// The real-port machine on this computer, which has no parallel port: it cannot be built, and
// the program stops at its first port access with the "no parallel port" message on one
// line, having written nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "pcport/pcport.h"
#include "src/backends.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

bool kernel_has_ports() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/sys/dev/parport", error)) {
    if (entry.path().filename().string().rfind("parport", 0) == 0) return true;
  }
  return false;
}

class HwHere : public testing::Test {
 protected:
  void SetUp() override {
    if (kernel_has_ports()) GTEST_SKIP() << "this computer has a parallel port";
  }
};

constexpr char kNoPort[] =
    "PCPORT_MACHINE=hw: no parallel port at 0x378, 0x278 or 0x3BC: this computer has none";

TEST_F(HwHere, MachineCreationSaysThereIsNoParallelPort) {
  pcport::Settings settings;
  settings.machine = pcport::MachineKind::hw;
  const pcport::Built built = pcport::backend(pcport::MachineKind::hw).start(settings);
  ASSERT_TRUE(std::holds_alternative<std::string>(built));
  EXPECT_THAT(std::get<std::string>(built), testing::StartsWith(kNoPort));
}

TEST_F(HwHere, FirstPortWriteStopsTheProgramBeforeAnythingIsWritten) {
  const support::TempDir dir;
  const std::string trace = dir.file("first_write.trace");
  EXPECT_EXIT(
      {
        setenv("PCPORT_MACHINE", "hw", 1);
        setenv("PCPORT_TRACE", trace.c_str(), 1);
        pcport::port_write(0x378, 0xFE);
        pcport::port_write(0x378, 0xFF);
        std::exit(0);
      },
      testing::ExitedWithCode(2),
      testing::MatchesRegex(std::string("pcport: ") + kNoPort + "[^\n]*\n"));
  EXPECT_EQ(support::read_file(trace), "");
}

}  // namespace
