#include "download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "binding.h"
#include "fake_queue.h"
#include "files.h"
#include "pcport/pcport.h"
#include "pcport/sim.h"
#include "settings_file.h"
#include "support/files.h"
#include "support/song.h"

namespace museload {
namespace {

using support::byte_difference;
using support::read_file;
using support::TempDir;
using support::write_file;
using testing::queue;

// Whether this process holds the file at `path` open.
bool held_open(const std::string& path) {
  const std::filesystem::path file = std::filesystem::weakly_canonical(path);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error) == file) return true;
  }
  return false;
}

// The main window's controls as the engine leaves them, and what it did to them in order.
struct FakeWindow : DownloadWindow {
  std::string name;
  std::string path;
  std::vector<std::string> infos;
  std::vector<std::string> statuses;
  std::vector<std::string> painted;  // statuses repainted at once
  std::vector<float> bars;
  std::vector<bool> open_at_bar;  // whether the file was open at each bar drawing
  std::vector<bool> button;

  std::string file_name() const override { return name; }
  std::string file_path() const override { return path; }
  void set_file_info(const std::string& text) override { infos.push_back(text); }
  void set_status(const std::string& text, bool repaint_now) override {
    statuses.push_back(text);
    if (repaint_now) painted.push_back(text);
  }
  void update_bar(float fraction) override {
    bars.push_back(fraction);
    open_at_bar.push_back(held_open(path));
  }
  void set_file_button_enabled(bool enabled) override { button.push_back(enabled); }
  uint16_t cancel_window() const override { return 0x2A; }
};

// Start, the chip's write address, a register, a value, stop, as another program on the PC
// sets the chip up: true when all three bytes were acknowledged.
bool chip_command(uint8_t reg, uint8_t value) {
  const auto put = [](std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) pcport::port_write(0x378, v);
  };
  put({0xFF, 0xFD, 0xFC});  // start
  bool acked = true;
  for (uint8_t byte : {uint8_t{0x86}, reg, value}) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint8_t low = byte >> bit & 1 ? 0xFE : 0xFC;
      put({low, static_cast<uint8_t>(low | 1), low});
    }
    put({0xFE, 0xFF});
    acked = acked && (pcport::port_read(0x379) & 0x08) == 0;
    put({0xFC});
  }
  put({0xFC, 0xFD, 0xFF});  // stop
  return acked;
}

class Download : public ::testing::Test {
 public:
  void SetUp() override {
    testing::use_fake_queue();
    settings.sim.pace = pcport::Pace::virtual_clock;
    settings.sim.capture = work.file("capture.bin");
    start_board();
    // PINWEAVE is bound from beside the real program, as at start-up.
    set_program_dir_for_tests("");
    ASSERT_EQ(bound::SetPrinterAddress_(1), 1);
    PortCode = 1;
    set_program_dir_for_tests(home.path());
    std::filesystem::current_path(work.path());
  }
  void TearDown() override {
    std::filesystem::current_path(saved_cwd);
    set_program_dir_for_tests("");
    set_raw_open_for_tests(nullptr);
  }

  void start_board() { pcport::sim::reset(settings); }
  std::string captured() {
    pcport::sim::flush_capture();
    return read_file(settings.sim.capture);
  }
  std::string put(const std::string& name, const std::string& bytes) {
    write_file(work.file(name), bytes);
    return bytes;
  }
  void download(const std::string& name) {
    window.name = name;
    window.path = work.file(name);
    DownloadFile(window);
  }
  std::filesystem::path cwd() const { return std::filesystem::current_path(); }
  std::filesystem::path at(const TempDir& dir) const {
    return std::filesystem::canonical(dir.path());
  }

  const std::filesystem::path saved_cwd = std::filesystem::current_path();
  TempDir home;  // the program's own directory
  TempDir work;  // where the files are
  pcport::Settings settings;
  FakeWindow window;
};

struct SizeCase {
  size_t size;
  std::vector<float> bars_start;      // the first bar drawings
  std::vector<std::string> statuses;  // all statuses, when the course is fixed
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.size << " bytes";
}

class DownloadSizes : public Download, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DownloadSizes, EveryByteReachesTheBoardOnceInOrder) {
  const SizeCase& c = GetParam();
  const std::string bytes = put("song.mp3", support::song_bytes(c.size));
  download("song.mp3");
  EXPECT_EQ(byte_difference(captured(), bytes), "");
  EXPECT_EQ(pcport::sim::summary().overruns, 0u);
  EXPECT_EQ(window.infos,
            std::vector<std::string>{"song.mp3: " + std::to_string(c.size) + " Bytes"});
  EXPECT_EQ(window.painted, std::vector<std::string>{"Loading ..."});
  if (!c.statuses.empty()) {
    EXPECT_EQ(window.statuses, c.statuses);
  }
  EXPECT_EQ(window.statuses.back(), "Loading Completed");
  ASSERT_GE(window.bars.size(), c.bars_start.size());
  EXPECT_EQ(std::vector<float>(window.bars.begin(), window.bars.begin() + c.bars_start.size()),
            c.bars_start);
  EXPECT_EQ(window.bars.back(), 1.0f);
  EXPECT_TRUE(window.open_at_bar.front());
  EXPECT_FALSE(window.open_at_bar.back()) << "the file is closed before the bar is drawn full";
  EXPECT_EQ(window.button, (std::vector<bool>{false, true}));
  EXPECT_EQ(queue.window, 0x2A);
  EXPECT_EQ(cwd(), at(home));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DownloadSizes,
    ::testing::Values(
        // The last single byte makes the percentage 100: "Done", then completed.
        SizeCase{1, {0.0f, 1.0f, 1.0f}, {"Loading ...", "Done", "Loading Completed"}},
        // One chunk ending at the last byte: no redraw before the end.
        SizeCase{256, {0.0f, 1.0f}, {"Loading ...", "Loading Completed"}},
        // The second chunk offers only the 44 bytes left.
        SizeCase{300, {0.0f, 257.0f / 300, 1.0f}, {"Loading ...", "Loading Completed"}},
        SizeCase{1000, {0.0f, 0.257f}, {}}, SizeCase{20000, {0.0f}, {}}),
    [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

TEST_F(Download, BoardTakingPartOfAChunkGetsTheRestNext) {
  settings.sim.buffer = 100;
  start_board();
  const std::string bytes = put("song.mp3", support::song_bytes(1000));
  download("song.mp3");
  EXPECT_EQ(byte_difference(captured(), bytes), "");
  const pcport::Summary board = pcport::sim::summary();
  EXPECT_GT(board.request_drops, 0u);
  EXPECT_EQ(board.overruns, 0u);
  EXPECT_EQ(window.statuses.back(), "Loading Completed");
}

TEST_F(Download, RequestDroppingInsideTheLastChunkKeepsTheRestPending) {
  settings.sim.request = pcport::RequestMode::drop_after;
  settings.sim.drop_after_bytes = 290;
  start_board();
  const std::string bytes = put("song.mp3", support::song_bytes(300));
  queue.script = {{1000, WM_LBUTTONUP}};
  download("song.mp3");
  EXPECT_EQ(byte_difference(captured(), bytes.substr(0, 290)), "");
  EXPECT_EQ(window.statuses.back(), "Aborted by user");
  EXPECT_EQ(queue.peeks, 1000) << "the engine waited for the board to take the rest";
}

// At the wall clock's pace the engine waits for the board most of the time, looking at the
// Cancel button's queue before every status read; the platform lets it sleep through those
// reads, so it looks a few hundred times a second, not millions.
TEST_F(Download, AtRealtimePaceTheWaitForTheBoardSleeps) {
  settings.sim.pace = pcport::Pace::realtime;
  start_board();
  const std::string bytes = put("song.mp3", support::song_bytes(4096));
  const uint64_t t0 = pcport::sim::now_us();
  download("song.mp3");
  const double seconds = static_cast<double>(pcport::sim::now_us() - t0) * 1e-6;
  EXPECT_EQ(byte_difference(captured(), bytes), "");
  EXPECT_EQ(pcport::sim::summary().overruns, 0u);
  EXPECT_EQ(window.statuses.back(), "Loading Completed");
  EXPECT_LT(queue.peeks / seconds, 1000.0) << queue.peeks << " looks in " << seconds << " s";
}

TEST_F(Download, ReleaseOnCancelAbortsWhileTheBoardWaits) {
  settings.sim.request = pcport::RequestMode::held_low;
  start_board();
  put("song.mp3", support::song_bytes(1000));
  queue.script = {{5, WM_LBUTTONUP}};
  pcport::sim::trace_begin();
  download("song.mp3");
  const pcport::TraceLines trace = pcport::sim::trace_take();
  // The queue is looked at before each of the four status reads, then the release aborts.
  ASSERT_EQ(trace.size(), 4u);
  for (const std::string& line : trace) EXPECT_EQ(line.substr(0, 7), "R 0379 ");
  EXPECT_EQ(queue.peeks, 5);
  EXPECT_EQ(queue.gets, 1);
  EXPECT_EQ(byte_difference(captured(), ""), "");
  EXPECT_EQ(window.statuses, (std::vector<std::string>{"Loading ...", "Aborted by user"}));
  EXPECT_EQ(window.bars, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(window.open_at_bar, (std::vector<bool>{true, false}));
  EXPECT_EQ(window.button, (std::vector<bool>{false, true}));
  EXPECT_EQ(cwd(), at(home));
}

// A board whose chip is not set up keeps its request low: the transfer waits at 0 % until
// Cancel, and sends nothing. Set up over the bus, the same board then takes the whole file.
TEST_F(Download, AColdBoardWaitsUntilCancelAndTakesTheFileOnceSetUp) {
  settings.sim.cold = true;
  start_board();
  const std::string bytes = put("song.mp3", support::song_bytes(3000));
  queue.script = {{200, WM_LBUTTONUP}};
  download("song.mp3");
  EXPECT_EQ(window.statuses, (std::vector<std::string>{"Loading ...", "Aborted by user"}));
  EXPECT_EQ(window.bars, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(queue.peeks, 200);
  EXPECT_EQ(byte_difference(captured(), ""), "");
  EXPECT_EQ(window.button, (std::vector<bool>{false, true}));

  // As a driver does it: address the chip until it answers, then enable its request and run.
  int tries = 1;
  while (!chip_command(0x01, 0x00)) ASSERT_LT(++tries, 50);
  EXPECT_EQ(tries, 4) << "a cold chip leaves three addressings unanswered";
  EXPECT_TRUE(chip_command(0x18, 0x04));  // DATA_REQ_ENABLE
  EXPECT_TRUE(chip_command(0x72, 0x01));  // RUN
  EXPECT_TRUE(chip_command(0x13, 0x01));  // PLAY
  queue = testing::FakeQueue{};
  window = FakeWindow{};
  download("song.mp3");
  EXPECT_EQ(window.statuses.back(), "Loading Completed");
  EXPECT_EQ(byte_difference(captured(), bytes), "");
  EXPECT_EQ(pcport::sim::summary().overruns, 0u);
}

TEST_F(Download, OtherInputToCancelIsDropped) {
  const std::string bytes = put("song.mp3", support::song_bytes(1000));
  // A press on Cancel released elsewhere, a move and a key: taken out, and nothing more.
  queue.script = {{1, 0x0201}, {2, 0x0200}, {2, 0x0100}};
  download("song.mp3");
  EXPECT_EQ(queue.gets, 3);
  EXPECT_EQ(byte_difference(captured(), bytes), "");
  EXPECT_EQ(window.statuses.back(), "Loading Completed");
}

TEST_F(Download, ReadFailingMidwayEndsWithoutSendingStaleBytes) {
  settings.sim.pace = pcport::Pace::instant;
  start_board();
  const std::string bytes = put("song.mp3", support::song_bytes(200'000));
  queue.on_peek = [&](int peek) {
    if (peek == 2) {
      ASSERT_EQ(truncate(work.file("song.mp3").c_str(), 300), 0);
    }
  };
  download("song.mp3");
  // What was read before the file was cut short may go out; nothing else.
  const std::string sent = captured();
  EXPECT_GE(sent.size(), 256u);
  EXPECT_LT(sent.size(), bytes.size());
  EXPECT_EQ(byte_difference(sent, bytes.substr(0, sent.size())), "");
  EXPECT_EQ(window.statuses.back(), "Read error");
  EXPECT_EQ(window.bars.back(), 1.0f);
  EXPECT_EQ(window.button, (std::vector<bool>{false, true}));
  EXPECT_EQ(cwd(), at(home));
}

struct EarlyEnd {
  const char* what;
  std::function<void(Download&)> arrange;
  const char* info;
  const char* status;
  float bar;
};

void PrintTo(const EarlyEnd& c, std::ostream* os) {
  *os << c.what;
}

class DownloadEarlyEnds : public Download, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(DownloadEarlyEnds, NothingReachesThePort) {
  const EarlyEnd& c = GetParam();
  c.arrange(*this);
  pcport::sim::trace_begin();
  download("song.mp3");
  EXPECT_EQ(pcport::sim::trace_take(), pcport::TraceLines{});
  EXPECT_EQ(byte_difference(captured(), ""), "");
  EXPECT_EQ(window.infos, std::vector<std::string>{c.info});
  EXPECT_EQ(window.statuses, std::vector<std::string>{c.status});
  EXPECT_EQ(window.bars, std::vector<float>{c.bar});
  EXPECT_EQ(window.button, std::vector<bool>{}) << "the File button is never disabled";
  EXPECT_EQ(cwd(), at(work));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DownloadEarlyEnds,
    ::testing::Values(
        EarlyEnd{"Missing", [](Download&) {}, "song.mp3: 0 Bytes", "File not found", 1.0f},
        EarlyEnd{"Directory",
                 [](Download& t) { std::filesystem::create_directory(t.work.file("song.mp3")); },
                 "song.mp3: 0 Bytes", "File not found", 1.0f},
        EarlyEnd{"Empty", [](Download& t) { t.put("song.mp3", ""); }, "song.mp3: 0 Bytes", "Done",
                 1.0f},
        EarlyEnd{"NoPort",
                 [](Download& t) {
                   t.put("song.mp3", support::song_bytes(300));
                   PortCode = 0;
                 },
                 "song.mp3: 300 Bytes", "No port selected", 0.0f}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Download, UnreadableFileShowsNoLengthAndSendsNothing) {
  put("song.mp3", support::song_bytes(300));
  set_raw_open_for_tests([](const char*, int) {
    errno = EACCES;
    return -1;
  });
  pcport::sim::trace_begin();
  download("song.mp3");
  EXPECT_EQ(pcport::sim::trace_take(), pcport::TraceLines{});
  EXPECT_EQ(window.infos, std::vector<std::string>{"song.mp3: 0 Bytes"});
  EXPECT_EQ(window.statuses, std::vector<std::string>{"Cannot open file"});
}

// A pipe, a device or a socket in the song's place is never opened, so a download can neither
// wait on it for good nor act on a device: "Cannot open file", and nothing reaches the port.
// The test holds the pipe open for writing, so even an open that did happen would return.
TEST_F(Download, FileThatIsNoRegularFileIsNeverOpened) {
  static int opens;
  set_raw_open_for_tests([](const char* path, int flags) {
    ++opens;
    return ::open(path, flags);
  });
  const std::string song = work.file("song.mp3");
  int pipe_writer = -1;
  int socket_fd = -1;
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"pipe",
       [&] {
         ASSERT_EQ(mkfifo(song.c_str(), 0600), 0);
         pipe_writer = ::open(song.c_str(), O_RDWR | O_NONBLOCK);
         ASSERT_EQ(::write(pipe_writer, "ID3", 3), 3);
       }},
      {"device", [&] { std::filesystem::create_symlink("/dev/zero", song); }},
      {"socket",
       [&] {
         socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         song.copy(address.sun_path, sizeof address.sun_path - 1);
         ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(song);
    c.make();
    window = FakeWindow{};
    opens = 0;
    pcport::sim::trace_begin();
    download("song.mp3");
    EXPECT_EQ(pcport::sim::trace_take(), pcport::TraceLines{});
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(window.infos, std::vector<std::string>{"song.mp3: 0 Bytes"});
    EXPECT_EQ(window.statuses, std::vector<std::string>{"Cannot open file"});
    EXPECT_EQ(window.bars, std::vector<float>{1.0f});
  }
  char left[8];
  EXPECT_EQ(::read(pipe_writer, left, sizeof left), 3) << "the pipe was read";
  ::close(pipe_writer);
  ::close(socket_fd);
}

TEST_F(Download, ListPathOpensTheEntryInTheListedDirectory) {
  const std::string bytes = put("SONG.MP3", support::song_bytes(4096));
  std::filesystem::current_path(home.path());
  window.name = "SONG.MP3";
  window.path = work.file("SONG.MP3");
  DownloadFile(window);
  EXPECT_EQ(window.infos, std::vector<std::string>{"SONG.MP3: 4096 Bytes"});
  EXPECT_EQ(byte_difference(captured(), bytes), "");
}

TEST_F(Download, EmptyFileNameOnlyGoesHome) {
  pcport::sim::trace_begin();
  DownloadFile(window);
  EXPECT_EQ(pcport::sim::trace_take(), pcport::TraceLines{});
  EXPECT_TRUE(window.infos.empty() && window.statuses.empty() && window.bars.empty());
  EXPECT_EQ(cwd(), at(home));
}

TEST(PercentDone, IsExactForLargeFiles) {
  struct Case {
    int64_t next_pos, length;
    int percent;
  };
  const int64_t gib4 = int64_t{1} << 32;
  const Case cases[] = {
      {1, 1000, 0},
      {257, 1000, 25},
      {1000, 1000, 100},
      {21'474'837, 21'474'837, 100},  // 100 * NextPos leaves 32 bits here
      {21'474'837, 42'949'674, 50},
      {gib4, 2 * gib4, 50},
      {gib4 + 1, gib4 + 1, 100},
      {gib4 * 99 / 100, gib4, 98},
      {(int64_t{1} << 62) - 1, int64_t{1} << 62, 99},
      {INT64_MAX, INT64_MAX, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(percent_done(c.next_pos, c.length), c.percent) << c.next_pos << " of " << c.length;
}

}  // namespace
}  // namespace museload
