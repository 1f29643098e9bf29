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
#include "support/trace.h"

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
  bool closed = false;                           // the user closed the window
  std::vector<std::chrono::milliseconds> waits;  // waits for input, in order
  std::function<void()> on_wait;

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
  bool closing() const override { return closed; }
  void wait_for_input(std::chrono::milliseconds longest) override {
    waits.push_back(longest);
    if (on_wait) on_wait();
  }
};

// The clock a transfer times the board's silence by, moved on by the tests alone.
std::chrono::steady_clock::time_point fake_now;
std::chrono::steady_clock::time_point fake_clock() {
  return fake_now;
}

// PINWEAVE's look for the decoder chip on a port, as the trace records it: a start, the
// chip's write address 0x86 (1000 0110) with the acknowledge read at the ninth clock, a stop.
support::Lines chip_probe(const std::string& data, const std::string& status) {
  return support::on_port(data, status,
                          "FF FD FC  FE FF FE  FC FD FC  FC FD FC  FC FD FC  FC FD FC  "
                          "FE FF FE  FE FF FE  FC FD FC  FE FF r FC  FC FD FF");
}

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
    set_clock_for_tests(nullptr);
    ASSERT_EQ(bound::SetPrinterAddress_(1), 1);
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
  // The board answers the look for its chip; then the queue is looked at before each of the
  // four status reads, and the release aborts.
  const support::Lines expected =
      support::concat({chip_probe("0378", "0379"), support::repeat({"R 0379 ??"}, 4)});
  EXPECT_EQ(support::masked(trace, expected), expected);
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
  pcport::sim::trace_begin();
  download("song.mp3");
  EXPECT_EQ(window.statuses, (std::vector<std::string>{"Loading ...", "Aborted by user"}));
  EXPECT_EQ(window.bars, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(queue.peeks, 200);
  EXPECT_EQ(byte_difference(captured(), ""), "");
  EXPECT_EQ(window.button, (std::vector<bool>{false, true}));
  // A cold chip leaves three addressings unanswered: the look for it tries a fourth time.
  const pcport::TraceLines trace = pcport::sim::trace_take();
  const support::Lines looks = support::repeat(chip_probe("0378", "0379"), 4);
  ASSERT_GE(trace.size(), looks.size());
  const support::Lines looked(trace.begin(), trace.begin() + static_cast<long>(looks.size()));
  EXPECT_EQ(support::masked(looked, looks), looks);
  EXPECT_EQ(pcport::sim::summary().bus_acked, 1u);
  EXPECT_EQ(pcport::sim::summary().bus_not_acked, 3u);

  // As a driver does it: the chip, awake now, gets its request enabled and runs.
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

// With nothing on the chosen port its request line floats high, and a stream would go out at
// full speed into nothing. The look for the chip finds no board: nothing is streamed, and
// the status line names the port and where to choose another.
struct NoBoardCase {
  uint8_t code;
  uint16_t board_port;
  const char* data;
  const char* status;
  const char* shown;
};

void PrintTo(const NoBoardCase& c, std::ostream* os) {
  *os << "code " << int{c.code};
}

class DownloadNoBoard : public Download, public ::testing::WithParamInterface<NoBoardCase> {};

TEST_P(DownloadNoBoard, EndsWithoutStreamingAndNamesThePort) {
  const NoBoardCase& c = GetParam();
  settings.sim.board_port = c.board_port;
  start_board();
  ASSERT_EQ(bound::SetPrinterAddress_(c.code), 1);
  PortCode = c.code;
  put("song.mp3", support::song_bytes(8000));
  pcport::sim::trace_begin();
  download("song.mp3");

  // Only the 50 looks for the chip, a millisecond apart, on the chosen port alone.
  const support::Lines expected = support::repeat(chip_probe(c.data, c.status), 50);
  EXPECT_EQ(support::masked(pcport::sim::trace_take(), expected), expected);
  EXPECT_EQ(pcport::sim::summary().bytes_received, 0u);
  EXPECT_EQ(byte_difference(captured(), ""), "");
  EXPECT_EQ(window.statuses,
            (std::vector<std::string>{"Loading ...", std::string("No board answers on ") + c.shown +
                                                         ": choose its port with Set LPT"}));
  EXPECT_EQ(window.bars, (std::vector<float>{0.0f, 1.0f})) << "the bar ends full";
  EXPECT_EQ(window.open_at_bar, (std::vector<bool>{true, false}));
  EXPECT_EQ(window.button, (std::vector<bool>{false, true}));
  EXPECT_EQ(queue.peeks, 0);
  EXPECT_EQ(cwd(), at(home));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, DownloadNoBoard,
    ::testing::Values(NoBoardCase{2, pcport::kPort378, "0278", "0279", "LPT2 at 0x278"},
                      NoBoardCase{3, pcport::kPort378, "03BC", "03BD", "LPT3 at 0x3BC"},
                      NoBoardCase{17, pcport::kPort378, "03BC", "03BD", "LPT1 at 0x3BC"},
                      NoBoardCase{1, pcport::kPort278, "0378", "0379", "LPT1 at 0x378"},
                      // The board on the port, its chip answering at another address.
                      NoBoardCase{1, 0, "0378", "0379", "LPT1 at 0x378"}),
    [](const auto& info) {
      return "Code" + std::to_string(info.param.code) + "Board" +
             std::to_string(info.param.board_port);
    });

// A board that asks for nothing (its chip not set up) is named in the status line once it
// has been silent for 3 s; from then on the transfer waits for the user's input between two
// looks at the board instead of looking all the time. Once the chip is set up, the transfer
// goes on and the status line says so.
TEST_F(Download, AQuietBoardIsNamedAndThenWaitedForBetweenLooks) {
  settings.sim.cold = true;
  start_board();
  const std::string bytes = put("song.mp3", support::song_bytes(3000));
  set_clock_for_tests(fake_clock);
  const auto started = fake_now;
  const auto elapsed = [&] { return fake_now - started; };
  // Every look at the queue takes a millisecond until the chip is set up; a wait for input
  // lasts as long as it may.
  std::optional<std::chrono::steady_clock::duration> told_at;
  int peeks_when_told = 0;
  int peeks_at_setup = 0;
  queue.on_peek = [&](int) {
    if (peeks_at_setup == 0) fake_now += std::chrono::milliseconds(1);
  };
  window.on_wait = [&] {
    if (!told_at) {
      told_at = elapsed();
      peeks_when_told = queue.peeks;
      EXPECT_EQ(window.statuses.back(),
                "The board asks for no data: set its chip up (museload-cli init)");
    }
    fake_now += window.waits.back();
    if (elapsed() >= std::chrono::seconds(5) && peeks_at_setup == 0) {
      // Another program on the PC sets the chip up while the transfer waits.
      peeks_at_setup = queue.peeks;
      ASSERT_TRUE(chip_command(0x18, 0x04));
      ASSERT_TRUE(chip_command(0x72, 0x01));
      ASSERT_TRUE(chip_command(0x13, 0x01));
    }
  };
  download("song.mp3");

  ASSERT_TRUE(told_at.has_value());
  EXPECT_EQ(*told_at, std::chrono::seconds(3)) << "told once the board was silent for 3 s";
  EXPECT_EQ(peeks_when_told, 3000) << "looked at all the time until then";
  // 2 s of waits of 100 ms each (and a millisecond's look after each), one look at the
  // queue and the board after each.
  EXPECT_EQ(window.waits, std::vector<std::chrono::milliseconds>(20, kQuietLook));
  EXPECT_EQ(peeks_at_setup - peeks_when_told, 19) << "one look per wait";
  EXPECT_EQ(window.statuses,
            (std::vector<std::string>{
                "Loading ...", "The board asks for no data: set its chip up (museload-cli init)",
                "Loading ...", "Loading Completed"}));
  EXPECT_EQ(byte_difference(captured(), bytes), "");
}

// The user closing the window stops a transfer as Cancel does, also while the board waits.
TEST_F(Download, ClosingTheWindowStopsTheTransferAsCancelDoes) {
  settings.sim.request = pcport::RequestMode::held_low;
  start_board();
  put("song.mp3", support::song_bytes(1000));
  queue.on_peek = [&](int peek) { window.closed = peek >= 7; };
  download("song.mp3");
  EXPECT_EQ(queue.peeks, 7);
  EXPECT_EQ(window.statuses, (std::vector<std::string>{"Loading ...", "Aborted by user"}));
  EXPECT_EQ(window.bars, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ(window.open_at_bar, (std::vector<bool>{true, false}));
  EXPECT_EQ(window.button, (std::vector<bool>{false, true}));
  EXPECT_EQ(cwd(), at(home));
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
