// The programs on the FTDI machine, as a user starts them, with the played adapter in place of
// libftdi1: a file streamed arrives whole, a cold chip is set up, the board is found, and a
// refusal is one line with exit status 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace pcport_test {
namespace {

using support::read_file;
using support::TempDir;
using support::write_file;

struct Outcome {
  int status;
  std::string out, err;
};

// `program` with `args`, on the FTDI machine over the played adapter, plus `env`. Each program
// here ends within seconds: one still running after a minute has hung, and is killed, and the
// test says which.
Outcome run(const TempDir& dir, const std::vector<std::string>& env, const std::string& program,
            const std::vector<std::string>& args) {
  std::vector<std::string> added = {"PCPORT_MACHINE=ftdi", "LD_LIBRARY_PATH=" FAKE_LIBFTDI_DIR};
  added.insert(added.end(), env.begin(), env.end());
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  support::Process child(argv, support::environment_with(added), dir.file("stdout"),
                         dir.file("stderr"));
  EXPECT_TRUE(child.started()) << program;
  const int status = child.wait(std::chrono::seconds(60));
  if (status == support::Process::kRunning) {
    ADD_FAILURE() << program << " did not end within 60 s and was killed; stderr: "
                  << read_file(child.err_file());
  }
  return {status, read_file(child.out_file()), read_file(child.err_file())};
}

std::string song(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

TEST(FtdiProcess, SendStreamsTheFileByteForByte) {
  TempDir dir;
  const std::string bytes = song(40'000);
  write_file(dir.file("a.mp3"), bytes);
  const Outcome r = run(dir, {"FAKE_FTDI_CAPTURE=" + dir.file("capture")}, MUSELOAD_CLI,
                        {"send", "--port", "1", dir.file("a.mp3")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(support::byte_difference(read_file(dir.file("capture")), bytes), "");
}

// The report of a machine that cannot read the board's counters is all zeros, whatever went
// to the board, in the report's one format.
TEST(FtdiProcess, TheReportOfASendCountsNothing) {
  TempDir dir;
  write_file(dir.file("a.mp3"), song(4'000));
  const Outcome r = run(dir, {"PCPORT_REPORT=" + dir.file("report")}, MUSELOAD_CLI,
                        {"send", "--port", "1", dir.file("a.mp3")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("report")),
            "bytes_received 0\nframes 0\nsync_losses 0\nbad_frames 0\noverruns 0\n"
            "underruns 0\npartial_bytes 0\nbus_acked 0\nbus_not_acked 0\nrequest_drops 0\n"
            "config_writes 0\nbuffered 0\n");
}

// The engine learns that the machine is gone: send ends by itself, after the machine's line,
// with the count of bytes whose answers came, all of which the board holds.
TEST(FtdiProcess, AnAdapterUnpluggedInASendEndsItWithTheMachinesLineAndTheCount) {
  TempDir dir;
  const std::string bytes = song(40'000);
  write_file(dir.file("a.mp3"), bytes);
  const Outcome r = run(dir, {"FAKE_FTDI_UNPLUG=42", "FAKE_FTDI_CAPTURE=" + dir.file("capture")},
                        MUSELOAD_CLI, {"send", "--port", "1", dir.file("a.mp3")});
  EXPECT_EQ(r.status, 1);
  const std::string lost =
      "pcport: PCPORT_MACHINE=ftdi: the FT232H at d:001/004 stopped answering while streaming "
      "(usb bulk write failed); it was unplugged or lost power: plug it in again and start the "
      "program again\nmuseload-cli send: " +
      dir.file("a.mp3") + ": ";
  ASSERT_EQ(r.err.substr(0, lost.size()), lost) << r.err;
  const size_t sent = std::stoul(r.err.substr(lost.size()));
  EXPECT_EQ(r.err.substr(lost.size()),
            std::to_string(sent) + " of 40000 bytes sent before the port went away\n");
  const std::string took = read_file(dir.file("capture"));
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent, bytes.size());
  ASSERT_GE(took.size(), sent);
  EXPECT_EQ(support::byte_difference(took.substr(0, sent), bytes.substr(0, sent)), "");
}

TEST(FtdiProcess, AnAdapterOnAFullSpeedPortIsToldAtStart) {
  TempDir dir;
  const Outcome r = run(dir, {"FAKE_FTDI_SPEED=full"}, MUSELOAD_CLI, {"info", "--port", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "pcport: PCPORT_MACHINE=ftdi: the FT232H at d:001/004 is on a full-speed USB port "
            "(USB 1.1, or a hub, switch or virtual machine that makes it so): every transfer "
            "waits for a 1 ms frame, so the stream carries about 25 KB/s and a file above about "
            "160 kbit/s plays with gaps; plug it into a high-speed (USB 2.0) port\n");
}

TEST(FtdiProcess, InitSetsUpAColdChipWhoseRegistersReadBack) {
  TempDir dir;
  write_file(dir.file("config"), "20 01\n21 0a\n2a ff\n");
  const Outcome r =
      run(dir, {"FAKE_FTDI_BOARD=cold", "FAKE_FTDI_REGISTERS=" + dir.file("registers")},
          MUSELOAD_CLI, {"init", "--port", "1", dir.file("config")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("is set up and playing: 3 pairs"), std::string::npos) << r.out;
  const std::string registers = read_file(dir.file("registers"));
  ASSERT_EQ(registers.size(), 256u);
  EXPECT_EQ(registers[0x20], 0x01);
  EXPECT_EQ(registers[0x21], 0x0a);
  EXPECT_EQ(static_cast<uint8_t>(registers[0x2a]), 0xff);
  EXPECT_EQ(registers[0x18], 0x04);  // DATA_REQ_ENABLE
  EXPECT_EQ(registers[0x72], 0x01);  // RUN
  EXPECT_EQ(registers[0x13], 0x01);  // PLAY
}

TEST(FtdiProcess, TheConnectionSearchesFindTheBoard) {
  TempDir dir;
  const Outcome r = run(dir, {}, MUSELOAD_CLI, {"detect"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("LPT1"), std::string::npos) << r.out;
}

TEST(FtdiProcess, PortsListTheAdapterAsTheDiagnosticDoes) {
  TempDir cli_dir, tool_dir;
  const Outcome cli = run(cli_dir, {}, MUSELOAD_CLI, {"ports"});
  const Outcome tool = run(tool_dir, {}, PCPORT_PORTS, {});
  EXPECT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(cli.out, tool.out);
  EXPECT_NE(cli.out.find("USB adapters (PCPORT_MACHINE=ftdi):\n  FT232H at d:001/004 "
                         "(0403:6014), serial FT1ABCDE\n    MPSSE: can drive the board"),
            std::string::npos)
      << cli.out;
  EXPECT_NE(cli.out.find("PCPORT_MACHINE=ftdi uses the FT232H at d:001/004 as the port at 0x378"),
            std::string::npos)
      << cli.out;
}

TEST(FtdiProcess, AnAdapterWithoutMpsseStopsTheProgramWithOneLine) {
  TempDir dir;
  write_file(dir.file("a.mp3"), song(100));
  const Outcome r =
      run(dir, {"FAKE_FTDI_CHIP=ft232r"}, MUSELOAD_CLI, {"send", "--port", "1", dir.file("a.mp3")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "museload-cli send: PCPORT_MACHINE=ftdi: the FT232R at d:001/004 has no MPSSE engine "
            "to clock the board's lines; use an FT232H or FT2232H adapter\n");
}

}  // namespace
}  // namespace pcport_test
