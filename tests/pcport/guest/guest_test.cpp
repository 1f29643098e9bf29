// The real-port machine on a real Linux kernel: a Debian kernel booted under QEMU, whose
// emulated port at 0x378 the kernel's parport_pc, ppdev and lp drive, runs the project's own
// programs through one scenario. The host reads what each run printed from the console and
// what reached the port from QEMU's trace of the port's registers.
//
// QEMU's port has no board on it: its status register reads 0xD8 (data line read back high,
// data request up), so streams are never held up and connection searches find nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "guest_boot.h"
#include "port_trace.h"

namespace {

namespace fs = std::filesystem;
using guest::Access;
using guest::Printed;

constexpr size_t kChunk = 256;  // the desktop program's chunk, as guest_client sends it

Access W(uint8_t offset, uint8_t value) {
  return {true, offset, value};
}
Access R(uint8_t offset, uint8_t value) {
  return {false, offset, value};
}

// What the port must see during a run. Control-register writes that leave the lines as
// they were do not count: every ppdev claim has the kernel write the register back to what
// it held, with the interrupt enable (0x10) on, and libieee1284 claims the port for a moment
// when it lists the ports.
enum class Port {
  untouched,   // no access at all
  lines_kept,  // no write: nothing changed on the cable
  stream,      // the bytes of `file`, and no other write
  exactly,     // the accesses in `accesses`
};

// How long a run may take on the host: a program's start and a few port accesses take under a
// second here, a stream of stream.bin with every access traced or of tiny.bin under strace up
// to 7 s; a run that has not ended by then has hung.
constexpr std::chrono::seconds kShort{60};
constexpr std::chrono::seconds kStreaming{180};

struct Step {
  const char* name;
  const char* setup = "";     // shell commands run as root before the run
  const char* user = "user";  // root; user, who is in group lp; or other, in no group
  const char* command;
  int status = 0;
  std::vector<std::string> out = {};  // standard output, line by line
  std::string err = {};               // standard error, exactly
  Port port = Port::untouched;
  const char* file = nullptr;  // a stream's file: its first output line gives the time taken
  std::vector<Access> accesses = {};
  bool counted = false;  // run under `strace -c`, whose table follows on standard output
  std::chrono::seconds limit = kShort;  // on the host, its setup included
};

const char kNoPort[] =
    "PCPORT_MACHINE=hw: no parallel port at 0x378, 0x278 or 0x3BC: this computer has none (the "
    "kernel lists none in /proc/sys/dev/parport). If it has one, enable it in the firmware setup "
    "and load its drivers with `sudo modprobe parport_pc ppdev`; or use the simulated machine "
    "(PCPORT_MACHINE=sim)";
const char kNoDeviceFile[] =
    "parport0 at 0x378: there is no device file /dev/parport0; load the port device driver with "
    "`sudo modprobe ppdev` (add ppdev to /etc/modules to load it at every start)";
const char kOnlyRoot[] =
    "parport0 at 0x378: permission denied on /dev/parport0, which belongs to root:root with mode "
    "0600, so no group may open it. Give the port to group lp with a device rule, as Debian's own "
    "rules do: `echo 'SUBSYSTEM==\"ppdev\", GROUP=\"lp\", MODE=\"0660\"' | sudo tee "
    "/etc/udev/rules.d/60-ppdev.rules` and `sudo udevadm trigger`; then join lp with `sudo "
    "adduser $USER lp`, and log out and in again";
const char kNotInGroup[] =
    "parport0 at 0x378: permission denied on /dev/parport0, which belongs to group lp. Join that "
    "group with `sudo adduser $USER lp`, then log out and in again";
const char kHeld[] =
    "parport0 at 0x378 (/dev/parport0): the port is held by another driver or program, which "
    "keeps it to itself. End the program that holds it (`sudo fuser -v /dev/parport0` names it) "
    "or unload the driver, then start again";
const char kBadMap[] =
    "PCPORT_MAP entry \"0x378=parport4\": the system has no port parport4; its ports: parport0 at "
    "0x378 (/dev/parport0). Map to one of these (the diagnostic pcport_ports lists them)";

std::string pcport(const char* message) {
  return std::string("pcport: ") + message + "\n";
}

// The diagnostic's report on the guest's one port.
std::vector<std::string> listing(const std::string& port, const std::string& access,
                                 const std::string& may_open) {
  return {"Parallel ports of this computer:",
          "  " + port,
          "    access: " + access,
          "    this user may open it: " + may_open,
          "Addresses the programs use:",
          "  0x378 -> parport0",
          "  0x278 -> no port (writes dropped, reads 0xFF)",
          "  0x3BC -> no port (writes dropped, reads 0xFF)",
          "BIOS table: LPT1 0x378, LPT2 0x0, LPT3 0x0"};
}

const char kStream[] = "PCPORT_MACHINE=hw guest_client stream /data/stream.bin";
const char kStart[] = "PCPORT_MACHINE=hw guest_client stream /data/small.bin";
const char kCounted[] =
    "PCPORT_MACHINE=hw strace -c -o /tmp/calls.$$ guest_client stream /data/tiny.bin && cat "
    "/tmp/calls.$$";

// A search on a port with no board: 0xFF, then 0x00, and the BIOS status (read from the
// status register) never follows. LPTConnection_ and the BUSTAP searches end the probe with
// 0xFF; the second probe of the first port, at 0x3BC, reaches no port and only reads the
// status of BIOS printer 0. Printers 1 and 2 have no port in the BIOS table: no access.
const std::vector<Access> kSearch = {W(0, 0xFF), R(1, 0xD8), W(0, 0x00), R(1, 0xD8),
                                     W(0, 0xFF), R(1, 0xD8), R(1, 0xD8)};

// One boot runs every step in this order; each setup changes the guest for the steps after it.
const std::vector<Step> kSteps = {
    // No port driver loaded yet.
    {.name = "no_port_driver", .command = kStart, .status = 2, .err = pcport(kNoPort)},
    {.name = "no_port_driver_listing",
     .command = "pcport_ports",
     .status = 1,
     .err = std::string("pcport_ports: ") + kNoPort + "\n"},

    // parport_pc without ppdev: root gets raw port I/O, a user nothing.
    {.name = "raw_io_listing",
     .setup = "insmod /modules/parport.ko && insmod /modules/parport_pc.ko",
     .user = "root",
     .command = "pcport_ports",
     .out = listing("parport0 at 0x378", "raw port I/O (this user is root)",
                    "yes, through raw port I/O, which cannot keep other drivers off the port "
                    "(load ppdev for exclusive use)"),
     .port = Port::lines_kept},
    {.name = "raw_io_stream",
     .user = "root",
     .command = kStream,
     .port = Port::stream,
     .file = "stream.bin",
     .limit = kStreaming},
    {.name = "raw_io_system_calls",
     .user = "root",
     .command = kCounted,
     .port = Port::stream,
     .file = "tiny.bin",
     .counted = true,
     .limit = kStreaming},
    {.name = "no_ppdev", .command = kStart, .status = 2, .err = pcport(kNoDeviceFile)},
    {.name = "no_ppdev_listing",
     .command = "pcport_ports",
     .out = listing("parport0 at 0x378",
                    "none: no device file /dev/parport0 (load it with `sudo modprobe ppdev`)",
                    std::string("no: ") + kNoDeviceFile)},

    // ppdev, with the device file as devtmpfs makes it: root's alone.
    {.name = "device_file_only_root_may_open",
     .setup = "insmod /modules/ppdev.ko",
     .command = kStart,
     .status = 2,
     .err = pcport(kOnlyRoot)},

    // The device file given to group lp, as Debian's device rules do.
    {.name = "not_in_group_lp",
     .setup = "chgrp lp /dev/parport0 && chmod 0660 /dev/parport0",
     .user = "other",
     .command = kStart,
     .status = 2,
     .err = pcport(kNotInGroup)},
    {.name = "not_in_group_lp_listing",
     .user = "other",
     .command = "pcport_ports",
     .out = listing("parport0 at 0x378", "ppdev through /dev/parport0 (group lp)",
                    std::string("no: ") + kNotInGroup)},
    {.name = "ppdev_listing",
     .command = "pcport_ports",
     .out = listing("parport0 at 0x378 (/dev/parport0)", "ppdev through /dev/parport0 (group lp)",
                    "yes, exclusively"),
     .port = Port::lines_kept},
    {.name = "ppdev_stream",
     .command = kStream,
     .port = Port::stream,
     .file = "stream.bin",
     .limit = kStreaming},
    {.name = "ppdev_system_calls",
     .command = kCounted,
     .port = Port::stream,
     .file = "tiny.bin",
     .counted = true,
     .limit = kStreaming},
    {.name = "bad_map",
     .command = "PCPORT_MACHINE=hw PCPORT_MAP=0x378=parport4 guest_client stream /data/small.bin",
     .status = 2,
     .err = pcport(kBadMap),
     .port = Port::lines_kept},
    // The same stream on the simulated machine: the emulator's speed without a port.
    {.name = "simulated_stream",
     .command = "PCPORT_PACE=instant guest_client stream /data/stream.bin",
     .file = "stream.bin"},

    // The connection searches of both libraries on the port, which has no board.
    {.name = "pinweave_connection",
     .command = "PCPORT_MACHINE=hw guest_client call LPTConnection_ 7",
     .out = {"guest: LPTConnection_(7) = 0"},
     .port = Port::exactly,
     .accesses = kSearch},
    // The same without the closing 0xFF.
    {.name = "pinweave_connection_inverted",
     .command = "PCPORT_MACHINE=hw guest_client call LPTConnectionInv_ 7",
     .out = {"guest: LPTConnectionInv_(7) = 0"},
     .port = Port::exactly,
     .accesses = {W(0, 0xFF), R(1, 0xD8), W(0, 0x00), R(1, 0xD8), R(1, 0xD8), R(1, 0xD8)}},
    // The BIOS initialise pulse of LPT1, 0x08 then 0x0C, beside the interrupt enable that
    // ppdev keeps on, then the status; LPT2 and LPT3 are not in the table.
    {.name = "bustap_presence",
     .command = "PCPORT_MACHINE=hw guest_client call LPT_ADDRESS",
     .out = {"guest: LPT_ADDRESS() = 1"},
     .port = Port::exactly,
     .accesses = {W(2, 0x18), W(2, 0x1C), R(1, 0xD8)}},
    {.name = "bustap_check",
     .command = "PCPORT_MACHINE=hw guest_client call LPTCHECKBUSTAP 1",
     .out = {"guest: LPTCHECKBUSTAP(1) = 0"},
     .port = Port::exactly,
     .accesses = kSearch},
    {.name = "bustap_connection",
     .command = "PCPORT_MACHINE=hw guest_client call LPTCONNECTION 7",
     .out = {"guest: LPTCONNECTION(7) = 0"},
     .port = Port::exactly,
     .accesses = kSearch},

    // The printer driver lp on the port: the machine shares it.
    {.name = "lp_listing",
     .setup = "insmod /modules/lp.ko",
     .command = "pcport_ports",
     .out = listing("parport0 at 0x378 (/dev/parport0)", "ppdev through /dev/parport0 (group lp)",
                    "yes, shared with another driver (unload lp for exclusive use)"),
     .port = Port::lines_kept},
    {.name = "lp_stream", .command = kStart, .port = Port::stream, .file = "small.bin"},

    // Another program has the port to itself.
    {.name = "held_by_another_program",
     .setup = "rmmod lp && port_hold",
     .command = kStart,
     .status = 2,
     .err = pcport(kHeld),
     .port = Port::lines_kept},
    {.name = "held_listing",
     .command = "pcport_ports",
     .out = listing("parport0 at 0x378 (/dev/parport0)", "ppdev through /dev/parport0 (group lp)",
                    std::string("no: ") + kHeld),
     .port = Port::lines_kept},
};

// The guest's one boot, shared by every test.
struct Guest {
  std::string problem;  // why the guest could not run the scenario; empty when it did
  std::map<int, Printed> printed;
  std::map<int, guest::Run> port;
  std::map<std::string, std::vector<uint8_t>> files;
};

const fs::path kWork = GUEST_WORK;

std::vector<uint8_t> random_bytes(size_t size, unsigned seed) {
  std::minstd_rand random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() >> 7);
  return bytes;
}

void write_scenario(const fs::path& path) {
  std::ofstream scenario(path);
  for (size_t i = 0; i < kSteps.size(); ++i) {
    const Step& step = kSteps[i];
    if (*step.setup) scenario << "setup " << guest::quoted(step.setup) << "\n";
    scenario << "run " << i + 1 << " " << step.user << " " << guest::quoted(step.command) << "\n";
  }
}

void write_files(Guest& guest) {
  fs::remove_all(kWork);
  fs::create_directories(kWork / "data");
  guest.files["stream.bin"] = random_bytes(66000, 1);
  guest.files["small.bin"] = random_bytes(4113, 2);
  guest.files["tiny.bin"] = random_bytes(300, 3);  // strace slows ppdev a hundredfold
  for (const auto& [name, bytes] : guest.files) {
    std::ofstream(kWork / "data" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  write_scenario(kWork / "scenario");
}

Guest boot() {
  Guest guest;
  write_files(guest);
  fs::path trace = kWork / "port.trace";
  guest::Boot boot = {.work = kWork,
                      .qemu = {"-parallel", "file:" + (kWork / "parallel.out").string(), "-trace",
                               "enable=parallel_ioport_*,file=" + trace.string()}};
  for (const Step& step : kSteps) boot.runs.push_back({step.name, step.limit});
  for (const char* program : {"guest_client", "pcport_ports", "port_mark", "port_hold"}) {
    boot.programs.push_back(std::string(GUEST_BIN "/") + program);
  }
  boot.programs.push_back(STRACE);
  guest::Booted booted = guest::boot(boot);
  guest.problem = booted.problem;
  if (!guest.problem.empty()) return guest;
  guest.printed = booted.printed;
  guest.port = guest::split_runs(guest::read_trace(trace));
  return guest;
}

const Guest& the_guest() {
  static const Guest guest = boot();
  return guest;
}

// The trace of a run takes some 200 MB: it is kept only when a case failed, to look into.
class DropTraceAfterSuccess : public testing::Environment {
  void TearDown() override {
    if (testing::UnitTest::GetInstance()->Passed()) fs::remove(kWork / "port.trace");
  }
};
testing::Environment* const drop_trace =
    testing::AddGlobalTestEnvironment(new DropTraceAfterSuccess);

// System calls of a program start, the machine's start and its end, with room to spare.
constexpr long kStartCalls = 400;

// The calls column of the row `name` in strace's table ("  99.10  0.1  1  102825  ioctl").
long system_calls(const std::vector<std::string>& table, const std::string& name) {
  for (const std::string& line : table) {
    std::istringstream row(line);
    std::vector<std::string> cells{std::istream_iterator<std::string>(row), {}};
    if (cells.size() >= 5 && cells.back() == name) return std::stol(cells[3]);
  }
  return -1;
}

// The indices of the steps whose `field` is set.
template <typename Field>
std::vector<size_t> steps_where(Field Step::*field) {
  std::vector<size_t> found;
  for (size_t i = 0; i < kSteps.size(); ++i) {
    if (kSteps[i].*field) found.push_back(i);
  }
  return found;
}

class GuestRun : public testing::TestWithParam<size_t> {
 protected:
  void SetUp() override { guest::require_booted(the_guest().problem); }
  const Step& step() const { return kSteps[GetParam()]; }
  int number() const { return static_cast<int>(GetParam()) + 1; }
};

TEST_P(GuestRun, PrintsAndTouchesThePortAsExpected) {
  const Guest& guest = the_guest();
  ASSERT_TRUE(guest.printed.count(number())) << "no output of run " << number();
  ASSERT_TRUE(guest.port.count(number())) << "no marks of run " << number() << " in the trace";
  const Printed& printed = guest.printed.at(number());
  const guest::Run& run = guest.port.at(number());

  EXPECT_EQ(printed.status, step().status);
  EXPECT_EQ(printed.err, step().err);
  if (step().file) {
    ASSERT_EQ(printed.out.size() > 1, step().counted) << testing::PrintToString(printed.out);
    EXPECT_THAT(
        printed.out[0],
        testing::StartsWith("guest: streamed " +
                            std::to_string(guest.files.at(step().file).size()) + " bytes in "));
  } else {
    EXPECT_EQ(printed.out, step().out);
  }
  std::vector<Access> effective = guest::effective(run);
  switch (step().port) {
    case Port::untouched:
      EXPECT_EQ(guest::to_string(run.accesses), "");
      break;
    case Port::lines_kept:
      for (const Access& access : effective) {
        EXPECT_FALSE(access.write) << guest::to_string(effective);
      }
      break;
    case Port::stream: {
      guest::Stream stream = guest::find_stream(effective, kChunk);
      const std::vector<uint8_t>& file = guest.files.at(step().file);
      EXPECT_EQ(stream.bytes.size(), file.size());
      EXPECT_TRUE(stream.bytes == file) << "the stream differs from " << step().file;
      for (const Access& access : stream.before) {
        EXPECT_FALSE(access.write) << guest::to_string(stream.before);
      }
      EXPECT_EQ(guest::to_string(stream.after), "");
      break;
    }
    case Port::exactly:
      EXPECT_EQ(guest::to_string(effective), guest::to_string(step().accesses));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Scenario, GuestRun, testing::Range<size_t>(0, kSteps.size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return kSteps[info.param].name;
                         });

using GuestSystemCalls = GuestRun;

// Through ppdev every register access is one ioctl, so a byte costs 25 system calls (and
// its chunk one more, for the wait on the data request); raw port I/O costs none. Starting
// the program and the machine takes the same few hundred either way.
TEST_P(GuestSystemCalls, StreamedBytesCostTheSystemCallsOfTheirAccesses) {
  const Printed& printed = the_guest().printed.at(number());
  size_t bytes = the_guest().files.at(step().file).size();
  long per_access = std::string(step().user) == "root" ? 0 : 1;
  long calls = system_calls(printed.out, "total");
  long expected = per_access * static_cast<long>(25 * bytes + (bytes + kChunk - 1) / kChunk);
  EXPECT_GE(calls, expected) << testing::PrintToString(printed.out);
  EXPECT_LT(calls, expected + kStartCalls) << testing::PrintToString(printed.out);
}

INSTANTIATE_TEST_SUITE_P(Scenario, GuestSystemCalls, testing::ValuesIn(steps_where(&Step::counted)),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return kSteps[info.param].name;
                         });

// Streams in the guest, under software emulation and with every port access traced: the
// emulator's speeds, not a real port's. The simulated machine's stream in the same guest
// shows what the emulated processor does without a port.
TEST(GuestFigures, StreamSpeeds) {
  if (!the_guest().problem.empty()) GTEST_SKIP() << "the guest did not run";
  std::printf("%-22s %8s %10s %12s %14s\n", "stream", "bytes", "seconds", "bytes/s",
              "system calls");
  for (size_t i : steps_where(&Step::file)) {
    const Printed& printed = the_guest().printed.at(static_cast<int>(i) + 1);
    unsigned long bytes = 0;
    double seconds = 0;
    if (printed.out.empty() ||
        std::sscanf(printed.out[0].c_str(), "guest: streamed %lu bytes in %lf", &bytes, &seconds) !=
            2) {
      ADD_FAILURE() << kSteps[i].name << " printed no time";
      continue;
    }
    std::string calls = kSteps[i].counted ? std::to_string(system_calls(printed.out, "total")) : "";
    std::printf("%-22s %8lu %10.3f %12.0f %14s\n", kSteps[i].name, bytes, seconds,
                static_cast<double>(bytes) / seconds, calls.c_str());
  }
}

}  // namespace
