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

constexpr char kSerial[] = "PC24A001";

struct Step {
  const char* name;
  const char* setup = "";     // shell commands run as root before the run
  const char* user = "user";  // root; user, who has the adapter's device file; or other
  const char* command;
  int status = 0;
  std::vector<std::string> out = {};  // standard output, line by line
  std::string err = {};               // standard error, exactly
};

// The guest's USB core and the adapter on its first port, device 1-1 on bus 1.
const char kModules[] =
    "insmod /modules/usb-common.ko && insmod /modules/usbcore.ko && "
    "insmod /modules/usbip-core.ko && insmod /modules/vhci-hcd.ko";
const char kPlugIn[] =
    "rm -f /tmp/ready && usb_adapter --serial PC24A001 --ready /tmp/ready "
    ">/tmp/adapter.out 2>&1 & adapter=$! && wait_for /tmp/ready";
// Unplugs the adapter and shows what it saw.
const char kUnplug[] = "kill $adapter && wait $adapter; cat /tmp/adapter.out";

const std::vector<Step> kSteps = {
    {.name = "libftdi_finds_the_adapter",
     .setup = kPlugIn,
     .user = "root",
     .command = "ftdi_probe list",
     .out = {"guest: 1 adapters", "guest: FTDI, Single RS232-HS, serial PC24A001"}},
    {.name = "libftdi_opens_it_only_with_access",
     .command = "ftdi_probe pins PC24A001",
     .status = 1,
     .err = "ftdi_probe: open: usb_open() failed\n"},
    {.name = "libftdi_reads_the_pins",
     .setup = "chown user /dev/bus/usb/001/002",
     .command = "ftdi_probe pins PC24A001",
     .out = {"guest: opened, chip type 6", "guest: pins 0xff"}},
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
  scenario << "setup " << guest::quoted(kUnplug) << "\n";
}

const guest::Booted& the_guest() {
  static const guest::Booted booted = [] {
    fs::remove_all(kWork);
    fs::create_directories(kWork / "data");
    write_scenario(kWork / "scenario");
    guest::Boot boot = {.work = kWork};
    for (const char* program : {"usb_adapter", "ftdi_probe"}) {
      boot.programs.push_back(std::string(GUEST_BIN "/") + program);
    }
    return guest::boot(boot);
  }();
  return booted;
}

class GuestUsbRun : public testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    static bool told = false;
    if (!the_guest().problem.empty()) {
      if (told) GTEST_FAIL() << "the guest did not run (see the first case)";
      told = true;
      GTEST_FAIL() << the_guest().problem;
    }
  }
  const Step& step() const { return kSteps[GetParam()]; }
  int number() const { return static_cast<int>(GetParam()) + 1; }
};

TEST_P(GuestUsbRun, PrintsAsExpected) {
  ASSERT_TRUE(the_guest().printed.count(number())) << "no output of run " << number();
  const Printed& printed = the_guest().printed.at(number());
  EXPECT_EQ(printed.status, step().status);
  EXPECT_EQ(printed.err, step().err);
  EXPECT_EQ(printed.out, step().out);
}

INSTANTIATE_TEST_SUITE_P(Scenario, GuestUsbRun, testing::Range<size_t>(0, kSteps.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return kSteps[info.param].name;
                         });

}  // namespace
