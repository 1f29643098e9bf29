// The stream demo as a shell runs it: a stop signal ends it between two bytes with what the
// board took written whole, and a song that is no regular file is refused without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/process.h"

namespace pinweave_test {
namespace {

using support::Process;
using support::read_file;

struct StopCase {
  const char* name;
  int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamDemoStop : public ::testing::TestWithParam<StopCase> {};

// At real-time pace the song takes 40 s, so the signal lands in the middle of it.
TEST_P(StreamDemoStop, EndsBetweenTwoBytesWithEverythingWritten) {
  const support::TempDir dir;
  const std::string capture = dir.file("capture.mp3"), report = dir.file("report.txt");
  Process demo({STREAM_DEMO, LONG_SONG},
               support::environment_with({"PCPORT_PACE=realtime", "PCPORT_CAPTURE=" + capture,
                                          "PCPORT_REPORT=" + report}),
               dir.file("out"), dir.file("err"));
  ASSERT_TRUE(demo.started());
  ASSERT_TRUE(support::eventually([&] {
    std::error_code none;
    return std::filesystem::file_size(capture, none) + 1 > 1001;
  })) << "the board took no bytes";
  demo.signal(GetParam().signal);
  ASSERT_EQ(demo.wait(), 128 + GetParam().signal) << read_file(demo.err_file());
  const std::string captured = read_file(capture);
  const std::string song = read_file(LONG_SONG);
  ASSERT_LT(captured.size(), song.size());
  EXPECT_EQ(captured, song.substr(0, captured.size()));
  const std::string out = read_file(demo.out_file());
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "sent " + std::to_string(captured.size()) + " bytes of " LONG_SONG "\n");
  const std::string counted = read_file(report);
  EXPECT_EQ(counted.substr(0, counted.find('\n') + 1),
            "bytes_received " + std::to_string(captured.size()) + "\n");
  EXPECT_NE(counted.find("\nbuffered "), std::string::npos) << "the report is whole";
  EXPECT_EQ(read_file(demo.err_file()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, StreamDemoStop,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM}, StopCase{"SIGHUP", SIGHUP},
                                           StopCase{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SongCase {
  const char* name;
  void (*make)(const std::string& path);
};

void PrintTo(const SongCase& c, std::ostream* os) {
  *os << c.name;
}

class StreamDemoSong : public ::testing::TestWithParam<SongCase> {};

// Nothing is opened, so nothing can wait: the pipe has no writer, and the device never ends.
TEST_P(StreamDemoSong, NoRegularFileIsRefusedAtOnce) {
  const support::TempDir dir;
  const std::string song = dir.file("song.mp3");
  GetParam().make(song);
  Process demo({STREAM_DEMO, song}, support::environment_with({"PCPORT_PACE=instant"}),
               dir.file("out"), dir.file("err"));
  ASSERT_TRUE(demo.started());
  const int status = demo.wait(std::chrono::seconds(60));
  ASSERT_NE(status, Process::kRunning) << "stream_demo still runs after 60 s: it opened the song";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(demo.err_file()),
            "stream_demo: cannot open \"" + song + "\": it is no regular file\n");
  EXPECT_EQ(read_file(demo.out_file()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StreamDemoSong,
    ::testing::Values(
        SongCase{"Pipe", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
        SongCase{"Device",
                 [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        SongCase{"Directory", [](const std::string& p) { std::filesystem::create_directory(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// At real-time pace the demo ends once the board has played the song, so its summary and the
// report tell of the whole song: nothing is left in the buffer.
TEST(StreamDemo, AtRealTimePaceEndsOnceTheBoardHasPlayedTheSong) {
  const support::TempDir dir;
  const std::string song = dir.file("song.mp3"), report = dir.file("report.txt");
  support::write_file(song, std::string(3000, '\x55'));  // no frames: 0.2 s at 128 kbit/s
  Process demo({STREAM_DEMO, song},
               support::environment_with({"PCPORT_PACE=realtime", "PCPORT_REPORT=" + report}),
               dir.file("out"), dir.file("err"));
  ASSERT_TRUE(demo.started());
  ASSERT_EQ(demo.wait(), 0) << read_file(demo.err_file());
  const std::string out = read_file(demo.out_file());
  EXPECT_NE(out.find("\nbytes_received 3000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nbuffered 0\n"), std::string::npos) << out;
  EXPECT_NE(read_file(report).find("\nbuffered 0\n"), std::string::npos) << read_file(report);
}

}  // namespace
}  // namespace pinweave_test
