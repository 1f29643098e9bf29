// The USB adapter on a real Linux kernel: a Debian kernel booted under QEMU, whose USB core
// meets an FTDI adapter that a program inside the guest serves to the USB/IP host controller
// (vhci-hcd). libftdi1 and libusb run as they do on a desktop: they find the adapter through
// sysfs and talk to it through /dev/bus/usb, and every transfer crosses the kernel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "guest_boot.h"

namespace {

namespace fs = std::filesystem;
using guest::Printed;

struct Step {
  const char* name;
  const char* setup = "";     // shell commands run as root before the run
  const char* user = "user";  // root; user, who has the adapter's device file; or other
  std::string command;
  int status = 0;
  std::vector<std::string> out = {};  // standard output, line by line
  std::string err = {};               // standard error, exactly
  bool report = false;                // the adapter's report is the output
};

// The guest's USB core: vhci-hcd on bus 1, whose first port the adapter takes.
const char kModules[] =
    "insmod /modules/usb-common.ko && insmod /modules/usbcore.ko && "
    "insmod /modules/usbip-core.ko && insmod /modules/vhci-hcd.ko";

const char kFt232h[] = "s:0x0403:0x6014:PC24A001";

const std::vector<Step> kSteps = {
    {.name = "libftdi_finds_the_adapter",
     .setup = "usb_plug in",
     .user = "root",
     .command = "ftdi_probe list",
     .out = {"guest: 1 adapters", "guest: FTDI, Single RS232-HS, serial PC24A001"}},
    // The device file as devtmpfs makes it: root's alone, until a rule gives it to the user.
    {.name = "libftdi_opens_it_only_with_access",
     .command = std::string("ftdi_probe open ") + kFt232h,
     .status = 1,
     .err = "ftdi_probe: open: usb_open() failed\n"},
    // Clock and data driven low, so the data line reads back low; the board's request up on
    // ADBUS5; the unwired inputs high.
    {.name = "libftdi_reads_the_boards_lines",
     .setup = "usb_plug give user",
     .command = std::string("ftdi_probe pins ") + kFt232h,
     .out = {"guest: opened, chip type 6", "guest: pins 0xf0"}},
    {.name = "unplugged", .user = "root", .command = "usb_plug out", .report = true},

    // An adapter without MPSSE: libftdi1 tells it from its release number.
    {.name = "libftdi_tells_an_ft232r",
     .setup = "usb_plug in --chip ft232r --serial PC24R001",
     .user = "root",
     .command = "ftdi_probe open s:0x0403:0x6001:PC24R001",
     .out = {"guest: opened, chip type 3"}},
    {.name = "ft232r_unplugged", .user = "root", .command = "usb_plug out", .report = true},
};

const fs::path kWork = GUEST_WORK;

void write_scenario(const fs::path& path) {
  std::ofstream scenario(path);
  scenario << "dmesg_lines='usb [0-9]+-|vhci_hcd( vhci_hcd.0)?: [^UNc]'\n";
  scenario << "setup " << guest::quoted(kModules) << "\n";
  for (size_t i = 0; i < kSteps.size(); ++i) {
    const Step& step = kSteps[i];
    if (*step.setup) scenario << "setup " << guest::quoted(step.setup) << "\n";
    scenario << "run " << i + 1 << " " << step.user << " " << guest::quoted(step.command) << "\n";
  }
}

const guest::Booted& the_guest() {
  static const guest::Booted booted = [] {
    fs::remove_all(kWork);
    fs::create_directories(kWork / "data");
    write_scenario(kWork / "scenario");
    // The guest's clock counts the instructions it runs, 2 ns each, and skips the time it
    // idles: the board plays on that clock, so the load of the machine under the emulator
    // changes how long the test takes, never what the board sees.
    guest::Boot boot = {.work = kWork, .qemu = {"-icount", "shift=1,sleep=off"}};
    for (const char* program : {"usb_adapter", "ftdi_probe"}) {
      boot.programs.push_back(std::string(GUEST_BIN "/") + program);
    }
    boot.programs.push_back(GUEST_SOURCE "/usb_plug");
    return guest::boot(boot);
  }();
  return booted;
}

class GuestUsbRun : public testing::TestWithParam<size_t> {
 protected:
  void SetUp() override { guest::require_booted(the_guest().problem); }
  const Step& step() const { return kSteps[GetParam()]; }
  int number() const { return static_cast<int>(GetParam()) + 1; }
};

TEST_P(GuestUsbRun, PrintsAsExpected) {
  ASSERT_TRUE(the_guest().printed.count(number())) << "no output of run " << number();
  const Printed& printed = the_guest().printed.at(number());
  EXPECT_EQ(printed.status, step().status);
  EXPECT_EQ(printed.err, step().err);
  if (step().report) {
    EXPECT_THAT(printed.out,
                testing::Contains(testing::StartsWith("usb_adapter: unplugged after ")));
  } else {
    EXPECT_EQ(printed.out, step().out);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenario, GuestUsbRun, testing::Range<size_t>(0, kSteps.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return kSteps[info.param].name;
                         });

}  // namespace
