// The USB adapter machine on a real Linux kernel: a Debian kernel booted under QEMU, whose USB
// core meets an FTDI adapter that a program inside the guest serves to the USB/IP host
// controller (vhci-hcd), with the simulated board on its pins. libftdi1 and libusb run as on
// a desktop: they find the adapter through sysfs and talk to it through /dev/bus/usb, and
// every transfer crosses the kernel. The project's programs run on PCPORT_MACHINE=ftdi.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "guest_boot.h"

namespace {

namespace fs = std::filesystem;
using guest::Printed;
using testing::Contains;
using testing::StartsWith;

// How long a run may take on the host: a program's start and a few bus commands take up to 2 s
// here, a stream that the board plays at its bit rate (8 s of the guest's time) 9 s; a run that
// has not ended by then has hung.
constexpr std::chrono::seconds kShort{60};
constexpr std::chrono::seconds kStreaming{180};

struct Step {
  const char* name;
  std::string setup = {};     // shell commands run as root before the run
  const char* user = "user";  // root; user, who is given the adapter's device file; or other
  std::string command;
  int status = 0;
  std::vector<std::string> out = {};  // standard output, line by line, exactly
  std::string err = {};               // standard error, exactly
  // Or: the beginnings of lines the output must hold among others (progress, times, the
  // adapter's report).
  std::vector<std::string> out_holds = {};
  const char* song = nullptr;           // a file sent through `time -p`, whose figures are printed
  int kbps = 0;                         // its bit rate
  std::chrono::seconds limit = kShort;  // on the host, its setup included
};

// The guest's USB core: vhci-hcd on bus 1, whose first port each adapter takes in turn; and
// the kernel's serial driver, which binds to every adapter plugged in, as on a desktop.
const char kModules[] =
    "insmod /modules/usb-common.ko && insmod /modules/usbcore.ko && "
    "insmod /modules/usbip-core.ko && insmod /modules/vhci-hcd.ko && "
    "insmod /modules/usbserial.ko && insmod /modules/ftdi_sio.ko";

// The driver bound to the adapter's interface, or "none".
const char kSerialDriver[] =
    "link=/sys/bus/usb/devices/1-1:1.0/driver; "
    "if [ -e $link ]; then basename $(readlink $link); else echo none; fi";

// A board that plays and keeps what it took, on an adapter the user has the device file of.
const char kPlugIn[] = "PCPORT_CAPTURE=/tmp/board.bin usb_plug in && usb_plug give user";
const char kPlugInFullSpeed[] =
    "PCPORT_CAPTURE=/tmp/board.bin usb_plug in --speed full && usb_plug give user";

const char kUdevRule[] =
    "museload-cli info: PCPORT_MACHINE=ftdi: no permission to open the FT232H at d:001/### "
    "(/dev/bus/usb/001/###); install the udev rule of the museload package (or copy "
    "60-museload-ftdi.rules into /etc/udev/rules.d/), then unplug the adapter and plug it in "
    "again\n";
const char kLost[] =
    "pcport: PCPORT_MACHINE=ftdi: the FT232H at d:001/### stopped answering while ### "
    "(usb bulk write failed); it was unplugged or lost power: plug it in again and start the "
    "program again\n";
const char kFullSpeed[] =
    "pcport: PCPORT_MACHINE=ftdi: the FT232H at d:001/### is on a full-speed USB port (USB 1.1, "
    "or a hub, switch or virtual machine that makes it so): every transfer waits for a 1 ms "
    "frame, so the stream carries about 25 KB/s and a file above about 160 kbit/s plays with "
    "gaps; plug it into a high-speed (USB 2.0) port\n";
const char kNoMpsse[] =
    "PCPORT_MACHINE=ftdi: the FT232R at d:001/### has no MPSSE engine to clock the board's "
    "lines; use an FT232H or FT2232H adapter";

std::vector<std::string> listing(const std::string& serial, const std::string& may_open) {
  return {
      "USB adapters (PCPORT_MACHINE=ftdi):", "  FT232H at d:001/### (0403:6014), serial " + serial,
      "    MPSSE: can drive the board; this user may open it: " + may_open,
      "PCPORT_MACHINE=ftdi uses the FT232H at d:001/### as the port at 0x378"};
}

// init's progress bar when it is whole (its time varies), and its last line.
const std::vector<std::string> kInitDone = {
    "Writing | " + std::string(50, '#') + " | 100% ",
    "The chip on LPT1 at 0x378 at address 0x43 is set up and playing: 5 pairs from "
    "/data/config.txt"};

// The progress line of a whole file (its speed and time vary).
std::string whole(const char* song, size_t bytes) {
  return std::string("/data/") + song + "  " + std::to_string(bytes) + "/" + std::to_string(bytes) +
         " bytes 100%";
}

// Sends `song` and prints the times `time -p` took.
std::string sent(const char* song) {
  return std::string("time -p -o /tmp/time museload-cli send --port 1 /data/") + song +
         " && cat /tmp/time";
}

// Unplugs the adapter and holds the board's take against `song`.
std::string unplug_and_compare(const char* song) {
  return std::string("usb_plug out && cmp /data/") + song +
         " /tmp/board.bin && echo \"the board took " + song + " byte for byte\"";
}

// The adapter's report after a stream the board played through at its pace.
std::vector<std::string> played(const char* song, size_t bytes) {
  return {"usb_adapter: board bytes_received " + std::to_string(bytes),
          "usb_adapter: board underruns 0", "usb_adapter: board overruns 0",
          "usb_adapter: board bad_frames 0",
          std::string("the board took ") + song + " byte for byte"};
}

const std::string kFtdi = "export PCPORT_MACHINE=ftdi; ";

// One boot runs every step in this order; each adapter serves the steps up to its unplugging.
const std::vector<Step> kSteps = {
    // A cold chip, on an adapter whose device file is root's alone, as devtmpfs makes it.
    {.name = "libftdi_lists_the_adapter",
     .setup = "PCPORT_BOARD=0x378,cold usb_plug in",
     .user = "root",
     .command = "ftdi_probe list",
     .out = {"guest: 1 adapters", "guest: FTDI, Single RS232-HS, serial PC24A001"}},
    {.name = "the_serial_driver_holds_it",
     .user = "root",
     .command = kSerialDriver,
     .out = {"ftdi_sio"}},
    {.name = "ports_without_access",
     .command = kFtdi + "museload-cli ports",
     .out = listing("unknown",
                    "no (Permission denied; the package's udev rule gives it to the user at the "
                    "seat)")},
    {.name = "refused_without_access",
     .command = kFtdi + "museload-cli info --port 1",
     .status = 2,
     .err = kUdevRule},
    // The device file given to the user, as the udev rule gives it to the user at the seat.
    {.name = "ports",
     .setup = "usb_plug give user",
     .command = kFtdi + "museload-cli ports",
     .out = listing("PC24A001", "yes")},
    {.name = "init_sets_up_the_cold_chip",
     .command = kFtdi + "museload-cli init --port 1 /data/config.txt",
     .out_holds = kInitDone},
    // libftdi1 took the adapter from the serial driver as the machine opened it.
    {.name = "the_serial_driver_let_go", .user = "root", .command = kSerialDriver, .out = {"none"}},
    {.name = "info",
     .command = kFtdi + "museload-cli info --port 1",
     .out = {"Decoder chip on LPT1 at 0x378 at address 0x43",
             "  IDENT            0xac (the "
             "decoder chip)",
             "  VERSION          0x01", "  RUN              0x01 running",
             "  PLAY             0x01 playing", "  MUTE             0x00 sounding",
             "  SOFT_RESET       0x00 not in reset", "  DATA_REQ_ENABLE  0x04 data request on",
             "  SYNCSTATUS       0x00 searching for sync",
             "  Header           none: not synchronised", "  FRAME_CNT        0 frames",
             "  AVERAGE_BITRATE  0 kbit/s"}},
    // The configuration's words, then DATA_REQ_ENABLE, RUN, PLAY and MUTE as init set them.
    {.name = "registers_init_wrote",
     .command = kFtdi +
                "for r in 0x20 0x21 0x2a 0x18 0x72 0x13 0x14; do museload-cli i2c get --port 1 "
                "-y 0x43 $r || exit; done",
     .out = {"0x5a", "0xa5", "0x3c", "0x04", "0x01", "0x01", "0x00"}},
    // The cold chip's first three addressings go unanswered; the configuration area took the
    // three words.
    {.name = "cold_chip_unplugged",
     .user = "root",
     .command = "usb_plug out",
     .out_holds = {"usb_adapter: board bus_not_acked 3", "usb_adapter: board config_writes 3"}},

    // Streams to a board that plays them at their bit rates, each on an adapter of its own.
    {.name = "send_320k",
     .setup = kPlugIn,
     .command = kFtdi + sent("song320.mp3"),
     .out_holds = {whole("song320.mp3", 322872)},
     .song = "song320.mp3",
     .kbps = 320,
     .limit = kStreaming},
    {.name = "send_320k_arrived",
     .user = "root",
     .command = unplug_and_compare("song320.mp3"),
     .out_holds = played("song320.mp3", 322872)},
    {.name = "send_128k",
     .setup = kPlugIn,
     .command = kFtdi + sent("song128.mp3"),
     .out_holds = {whole("song128.mp3", 129148)},
     .song = "song128.mp3",
     .kbps = 128,
     .limit = kStreaming},
    {.name = "send_128k_arrived",
     .user = "root",
     .command = unplug_and_compare("song128.mp3"),
     .out_holds = played("song128.mp3", 129148)},
    // The desktop program's download, 256-byte chunks each offered once the request is up.
    {.name = "desktop_download_320k",
     .setup = kPlugIn,
     .command =
         kFtdi + "time -p -o /tmp/time guest_client stream /data/song320.mp3 && cat /tmp/time",
     .out_holds = {"guest: streamed 322872 bytes in "},
     .song = "song320.mp3",
     .kbps = 320,
     .limit = kStreaming},
    {.name = "desktop_download_320k_arrived",
     .user = "root",
     .command = unplug_and_compare("song320.mp3"),
     .out_holds = played("song320.mp3", 322872)},
    // The same adapter on a full-speed port, where every transfer waits for a 1 ms frame: the
    // machine says so as it starts, and a 128 kbit/s file still plays through.
    {.name = "send_128k_full_speed",
     .setup = kPlugInFullSpeed,
     .command = kFtdi + sent("song128.mp3"),
     .err = kFullSpeed,
     .out_holds = {whole("song128.mp3", 129148)},
     .song = "song128.mp3",
     .kbps = 128,
     .limit = kStreaming},
    {.name = "send_128k_full_speed_arrived",
     .user = "root",
     .command = unplug_and_compare("song128.mp3"),
     .out_holds = played("song128.mp3", 129148)},

    // The adapter taken away after 100,000 bytes: the transfer ends by itself with the
    // machine's line and how far the file went (the count, which varies, written ###).
    {.name = "unplugged_during_a_transfer",
     .setup = "usb_plug in --unplug-after 100000 && usb_plug give user",
     .command = kFtdi + "museload-cli send --port 1 /data/song320.mp3",
     .status = 1,
     .err = std::string(kLost) +
            "museload-cli send: /data/song320.mp3: ### of 322872 bytes sent before the port "
            "went away\n",
     .out_holds = {"/data/song320.mp3  "},
     .limit = kStreaming},
    // The adapter goes as the packet that takes the board past 100,000 bytes is in: within
    // the next hundred bytes, wherever the engine then is.
    {.name = "unplugged_adapter_ended",
     .user = "root",
     .command = "usb_plug out",
     .out_holds = {"usb_adapter: board bytes_received 1000"}},

    // An adapter without MPSSE, refused by name.
    {.name = "ft232r_refused",
     .setup = "usb_plug in --chip ft232r --serial PC24R001 && usb_plug give user",
     .command = kFtdi + "museload-cli info --port 1",
     .status = 2,
     .err = std::string("museload-cli info: ") + kNoMpsse + "\n"},
    {.name = "ft232r_listed",
     .command = kFtdi + "museload-cli ports",
     .status = 2,
     .out = {"USB adapters (PCPORT_MACHINE=ftdi):",
             "  FT232R at d:001/### (0403:6001), serial PC24R001",
             "    no MPSSE: cannot drive the board; this user may open it: yes"},
     .err = std::string("museload-cli ports: ") + kNoMpsse + "\n"},
    {.name = "ft232r_unplugged",
     .user = "root",
     .command = "usb_plug out",
     .out_holds = {"usb_adapter: MPSSE ran 0 commands, clocked out 0 bytes, waited 0 times for "
                   "0.000 s, answered 0 bad commands"}},
};

const fs::path kWork = GUEST_WORK;

void write_scenario(const fs::path& path) {
  std::ofstream scenario(path);
  scenario << "dmesg_lines='usb [0-9]+-|vhci_hcd( vhci_hcd.0)?: [^UNc]'\n";
  scenario << "setup " << guest::quoted(kModules) << "\n";
  for (size_t i = 0; i < kSteps.size(); ++i) {
    const Step& step = kSteps[i];
    if (!step.setup.empty()) scenario << "setup " << guest::quoted(step.setup) << "\n";
    scenario << "run " << i + 1 << " " << step.user << " " << guest::quoted(step.command) << "\n";
  }
}

// A configuration of five pairs: a soft reset and three words of the configuration area.
void write_data(const fs::path& data) {
  fs::create_directories(data);
  std::ofstream(data / "config.txt") << "# the guest's chip\n10 01\n10 00\n20 5a\n21 a5\n2a 3c\n";
  fs::copy_file(SONG_320K, data / "song320.mp3");
  fs::copy_file(SONG_128K, data / "song128.mp3");
}

const guest::Booted& the_guest() {
  static const guest::Booted booted = [] {
    fs::remove_all(kWork);
    write_data(kWork / "data");
    write_scenario(kWork / "scenario");
    // The guest's clock counts the instructions it runs, 2 ns each, and skips the time it
    // idles: the board plays on that clock, so the load of the machine under the emulator
    // changes how long the test takes, never what the board sees.
    guest::Boot boot = {
        .work = kWork, .libraries = {GUEST_LIBFTDI1}, .qemu = {"-icount", "shift=1,sleep=off"}};
    for (const Step& step : kSteps) boot.runs.push_back({step.name, step.limit});
    for (const char* program : {"museload-cli", "guest_client", "usb_adapter", "ftdi_probe"}) {
      boot.programs.push_back(std::string(GUEST_BIN "/") + program);
    }
    boot.programs.push_back(GUEST_SOURCE "/usb_plug");
    return guest::boot(boot);
  }();
  return booted;
}

// The kernel numbers each device it meets anew (a full-speed one on vhci-hcd takes two, as the
// hub's first try at high speed fails), so the expected texts write the device's number ###.
std::string numbered_anywhere(const std::string& text) {
  static const std::regex device(R"((d:|/dev/bus/usb/)(\d{3})/\d{3})");
  return std::regex_replace(text, device, "$1$2/###");
}
// The count of a transfer the adapter's unplugging ended, and what the machine was doing when
// it met the unplugging (a group of the stream, or the status read between two chunks): both
// depend on the moment.
const std::regex kSentBeforeGone(R"(: (\d+) of (\d+) bytes sent before)");
const std::regex kLostWhile(R"(stopped answering while (streaming|reading the status) )");
std::string counted_anywhere(const std::string& text) {
  const std::string counted =
      std::regex_replace(text, kSentBeforeGone, ": ### of $2 bytes sent before");
  return std::regex_replace(counted, kLostWhile, "stopped answering while ### ");
}
std::vector<std::string> numbered_anywhere(std::vector<std::string> lines) {
  for (std::string& line : lines) line = numbered_anywhere(line);
  return lines;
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
  EXPECT_EQ(counted_anywhere(numbered_anywhere(printed.err)), step().err);
  if (step().out_holds.empty() && !step().song) {
    EXPECT_EQ(numbered_anywhere(printed.out), step().out);
  }
  for (const std::string& line : step().out_holds) {
    EXPECT_THAT(printed.out, Contains(StartsWith(line)));
  }
}

INSTANTIATE_TEST_SUITE_P(Scenario, GuestUsbRun, testing::Range<size_t>(0, kSteps.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return kSteps[info.param].name;
                         });

// What the step `name` printed.
const Printed& printed_by(const std::string& name) {
  for (size_t i = 0; i < kSteps.size(); ++i) {
    if (kSteps[i].name == name) return the_guest().printed.at(static_cast<int>(i) + 1);
  }
  throw std::logic_error("no step " + name);
}

// The number after `prefix` on the first line that starts with it, or -1.
long number_after(const Printed& printed, const std::string& prefix) {
  for (const std::string& line : printed.out) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// The bytes a lost transfer counts as sent all reached the board; the board took at most the
// groups the machine had in flight beyond them (two of 64 bytes), whose answers never came.
TEST(GuestUsbUnplugged, CountsOnlyBytesTheBoardTook) {
  if (!the_guest().problem.empty()) GTEST_SKIP() << "the guest did not run";
  std::smatch count;
  const std::string& told = printed_by("unplugged_during_a_transfer").err;
  ASSERT_TRUE(std::regex_search(told, count, kSentBeforeGone)) << told;
  long sent = std::stol(count[1]);
  long taken =
      number_after(printed_by("unplugged_adapter_ended"), "usb_adapter: board bytes_received ");
  ASSERT_GT(sent, 0);
  EXPECT_LE(sent, taken);
  EXPECT_LE(taken - sent, 128);
}

// "real 8.13", "user 0.17", "sys 0.26" from `time -p`; negative when the line is missing.
double timed(const Printed& printed, const std::string& what) {
  for (const std::string& line : printed.out) {
    double seconds = 0;
    if (line.rfind(what + " ", 0) == 0 &&
        std::sscanf(line.c_str() + what.size(), "%lf", &seconds) == 1) {
      return seconds;
    }
  }
  return -1;
}

// The guest's figures of each stream, in the guest's time: what the emulated adapter carried
// and what the sending program cost its processor (500 million instructions a second) for
// each second the board played; from the adapter's report after it, the USB transfers a
// second and the command bytes a streamed byte took.
TEST(GuestUsbFigures, StreamSpeeds) {
  if (!the_guest().problem.empty()) GTEST_SKIP() << "the guest did not run";
  std::printf("%-24s %8s %8s %9s %8s %14s %12s %11s\n", "stream", "bytes", "seconds", "bytes/s",
              "playing", "processor s/s", "transfers/s", "OUT B/byte");
  for (size_t i = 0; i < kSteps.size(); ++i) {
    const Step& step = kSteps[i];
    if (!step.song) continue;
    const Printed& printed = the_guest().printed.at(static_cast<int>(i) + 1);
    double real = timed(printed, "real");
    double processor = timed(printed, "user") + timed(printed, "sys");
    ASSERT_GT(real, 0) << step.name << " printed no time: " << testing::PrintToString(printed.out);
    long transfers = number_after(the_guest().printed.at(static_cast<int>(i) + 2),
                                  "usb_adapter: unplugged after ");
    unsigned long long out = 0;
    for (const std::string& line : the_guest().printed.at(static_cast<int>(i) + 2).out) {
      std::sscanf(line.c_str(), "usb_adapter: unplugged after %*d transfers, %llu bytes out", &out);
    }
    size_t bytes = fs::file_size(kWork / "data" / step.song);
    double playing = static_cast<double>(bytes) * 8 / (step.kbps * 1000.0);
    std::printf("%-24s %8zu %8.2f %9.0f %8.2f %14.3f %12.0f %11.2f\n", step.name, bytes, real,
                static_cast<double>(bytes) / real, playing, processor / playing,
                static_cast<double>(transfers) / real, static_cast<double>(out) / bytes);
  }
}

}  // namespace
