// The platform's files as whole programs meet them: the stream demo sends a song to the
// board while the PCPORT_* settings name the files the platform reads and writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/song.h"

namespace pcport {
namespace {

using support::read_file;
using support::write_file;

class Files : public ::testing::Test {
 protected:
  Files() { write_file(song_, support::song_bytes(5000)); }

  // Sends the song with `settings`, at instant pace unless they say otherwise, in a shell that
  // first applies `limits` (`ulimit` arguments; none under the sanitizers, which reserve more
  // address space than any such limit). The exit status, or kRunning after `deadline`.
  int send(const std::vector<std::string>& settings, const std::string& limits = "",
           std::chrono::seconds deadline = std::chrono::seconds(120)) {
    std::vector<std::string> env = {"PCPORT_PACE=instant"};
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<std::string> argv = {STREAM_DEMO, song_};
#if defined(__SANITIZE_ADDRESS__)
    (void)limits;
#else
    if (!limits.empty())
      argv = {"/bin/sh", "-c", "ulimit " + limits + " && exec \"$0\" \"$@\"", STREAM_DEMO, song_};
#endif
    support::Process demo(argv, support::environment_with(env), dir_.file("out"), dir_.file("err"),
                          dir_.path());
    EXPECT_TRUE(demo.started());
    return demo.wait(deadline);
  }
  std::string err() const {
    return read_file(dir_.file("err"));
  }
  std::string file(const std::string& name) const {
    return dir_.file(name);
  }

  const support::TempDir dir_;
  const std::string song_ = dir_.file("song.mp3");
};

// A state file is under a kilobyte. A sparse one of a gigabyte is refused at once, by its
// size, in a program whose memory could not hold it.
TEST_F(Files, StateFileLargerThanAnyStateIsRefusedUnread) {
  const struct {
    const char* what;
    uintmax_t size;
  } cases[] = {{"a gigabyte", uintmax_t{1} << 30}, {"a byte too many", 1025}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string state = file("board.state");
    write_file(state, "pcport board state 1\n");
    std::filesystem::resize_file(state, c.size);
    EXPECT_EQ(send({"PCPORT_BOARD_STATE=" + state}, "-v 262144"), 2);
    EXPECT_EQ(err(), "pcport: PCPORT_BOARD_STATE=\"" + state + "\": is " + std::to_string(c.size) +
                         " bytes, larger than any board state (1024 at most); remove it to "
                         "start the board afresh, or name another file\n");
    EXPECT_EQ(std::filesystem::file_size(state), c.size);
  }
}

struct OutputCase {
  const char* name;
  const char* variable;
  const char* value;  // FILE stands for the file's name
};

void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

// Each file the platform writes, set to FILE.
const OutputCase kOutputs[] = {
    {"Capture", "PCPORT_CAPTURE", "FILE"},        {"Trace", "PCPORT_TRACE", "FILE"},
    {"Report", "PCPORT_REPORT", "FILE"},          {"Wav", "PCPORT_AUDIO", "FILE"},
    {"BoardState", "PCPORT_BOARD_STATE", "FILE"},
};

std::string setting(const OutputCase& c, const std::string& file) {
  std::string value = c.value;
  return std::string(c.variable) + "=" + value.replace(value.find("FILE"), 4, file);
}

class EachOutput : public Files, public ::testing::WithParamInterface<OutputCase> {};

// Opening a pipe that no program reads would wait for a reader for good: the start is
// refused at once instead, naming the file, and the pipe is left as it was.
TEST_P(EachOutput, PipeWithoutReaderIsRefusedAtOnce) {
  const std::string pipe = file("out.wav");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int status = send({setting(GetParam(), pipe)}, "", std::chrono::seconds(60));
  ASSERT_NE(status, support::Process::kRunning) << "the start still waits after 60 s";
  EXPECT_EQ(status, 2);
  if (std::string(GetParam().variable) == "PCPORT_BOARD_STATE") {
    // The state is read first: a pipe is no state to read.
    EXPECT_NE(err().find("it is no regular file"), std::string::npos) << err();
  } else {
    EXPECT_EQ(err(), "pcport: " + std::string(GetParam().variable) + "=\"" + pipe +
                         "\": is a pipe that no program reads; start its reader first, or "
                         "name another file\n");
  }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// An output that is the song, named through a link to it, from this folder or another: the
// song is refused before the platform starts, as it would empty or replace it, and keeps its
// bytes.
TEST_P(EachOutput, NamingTheSongRefusesTheSongAndKeepsIt) {
  const std::string bytes = read_file(song_);
  std::filesystem::create_symlink(song_, file("link.wav"));
  for (const std::string& name : {file("link.wav"), std::string("link.wav")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(send({setting(GetParam(), name)}), 1);
    EXPECT_EQ(err().rfind("stream_demo: cannot open \"" + song_ + "\": it is the ", 0), 0u)
        << err();
    EXPECT_NE(
        err().find(std::string(" (") + GetParam().variable + "), which the platform writes\n"),
        std::string::npos)
        << err();
    EXPECT_EQ(read_file(song_), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, EachOutput, ::testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that goes away while the platform writes to its pipe: the write fails, is told
// naming the file, and the program ends with status 2, not silently by SIGPIPE. The reader
// reads nothing, and a pipe holds less than the song: once some of it is in the pipe, the
// rest is still to be written when the reader goes.
TEST_F(Files, PipeWhoseReaderQuitsIsToldWithStatusTwo) {
  const struct {
    const char* variable;
    const char* told;
  } cases[] = {
      {"PCPORT_TRACE", "writing the trace file failed (Broken pipe)"},
      {"PCPORT_CAPTURE", "\" failed (Broken pipe)"},
  };
  write_file(song_, support::song_bytes(100'000));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const std::string pipe = file(std::string(c.variable) + ".pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    support::Process demo(
        {STREAM_DEMO, song_},
        support::environment_with({"PCPORT_PACE=instant", std::string(c.variable) + "=" + pipe}),
        file("out"), file("err"));
    ASSERT_TRUE(demo.started());
    ASSERT_TRUE(support::eventually([&] {
      int pending = 0;
      return ::ioctl(reader, FIONREAD, &pending) == 0 && pending >= 16'000;
    })) << "the pipe never filled";
    ::close(reader);
    EXPECT_EQ(demo.wait(), 2);
    EXPECT_NE(err().find(pipe), std::string::npos) << err();
    EXPECT_NE(err().find(c.told), std::string::npos) << err();
  }
}

// Two settings that name one file would write it twice over: the start is refused, naming
// both, and makes or empties nothing. A device takes any number of outputs.
TEST_F(Files, TwoOutputsNamingOneFileAreRefusedAtStart) {
  const struct {
    const char* what;
    std::vector<std::string> settings;
    const char* told;  // empty: the start goes ahead
  } cases[] = {
      {"trace and report",
       {"PCPORT_TRACE=out.txt", "PCPORT_REPORT=out.txt"},
       "PCPORT_TRACE=\"out.txt\" and PCPORT_REPORT=\"out.txt\""},
      {"capture and the WAV through a link",
       {"PCPORT_CAPTURE=kept", "PCPORT_AUDIO=kept.wav"},
       "PCPORT_CAPTURE=\"kept\" and PCPORT_AUDIO=\"kept.wav\""},
      {"report and state from two folders",
       {"PCPORT_REPORT=sub/../kept", "PCPORT_BOARD_STATE=./kept"},
       "PCPORT_REPORT=\"sub/../kept\" and PCPORT_BOARD_STATE=\"./kept\""},
      {"trace and report through a link to nothing yet",
       {"PCPORT_TRACE=new.txt", "PCPORT_REPORT=dangling"},
       "PCPORT_TRACE=\"new.txt\" and PCPORT_REPORT=\"dangling\""},
      {"the trace named as a new file of the report",
       {"PCPORT_TRACE=kept.1.new", "PCPORT_REPORT=kept"},
       "PCPORT_TRACE=\"kept.1.new\" and PCPORT_REPORT=\"kept\": the first names a new file that "
       "the saving of the report file makes and removes; name another file\n"},
      {"a device twice", {"PCPORT_TRACE=/dev/null", "PCPORT_REPORT=/dev/null"}, ""},
  };
  std::filesystem::create_directory(file("sub"));
  std::filesystem::create_symlink("new.txt", file("dangling"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(file("kept"), "kept\n");
    std::filesystem::remove(file("kept.wav"));
    std::filesystem::create_symlink(file("kept"), file("kept.wav"));
    const int status = send(c.settings);
    if (std::string(c.told).empty()) {
      EXPECT_EQ(status, 0) << err();
      continue;
    }
    EXPECT_EQ(status, 2);
    const std::string told(c.told);
    EXPECT_EQ(err(), "pcport: " + told +
                         (told.back() == '\n' ? ""
                                              : " name the same file, which would be written "
                                                "twice over; name two files\n"));
    EXPECT_EQ(read_file(file("kept")), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(file("out.txt")));
    EXPECT_FALSE(std::filesystem::exists(file("new.txt")));
  }
}

// One board is one chip: while one program runs with a state file, a second program naming
// it, by its name or by another name of the same file, is refused at start, told which
// program has it; once the first has ended, it may start.
TEST_F(Files, SecondProgramOnOneStateFileIsRefusedWhileTheFirstRuns) {
  const std::string state = file("board.state");
  write_file(song_, support::song_bytes(400'000));  // 25 s at real-time pace
  const struct {
    const char* what;
    std::string second;  // the name the second program gives
  } cases[] = {{"the same name", state}, {"a hard link", file("other.state")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(state, "");
    std::filesystem::remove(c.second + ".tmp");
    if (c.second != state) {
      std::filesystem::remove(c.second);
      std::filesystem::create_hard_link(state, c.second);
    }
    support::Process first({STREAM_DEMO, song_},
                           support::environment_with({"PCPORT_BOARD_STATE=" + state}),
                           file("first.out"), file("first.err"));
    ASSERT_TRUE(first.started());
    const std::string pid = std::to_string(first.pid());
    // The system's lock table shows the first program holding the file once it has started.
    ASSERT_TRUE(support::eventually([&] {
      return read_file("/proc/locks").find(" " + pid + " ") != std::string::npos;
    })) << "the first program never held the state file";
    EXPECT_EQ(send({"PCPORT_BOARD_STATE=" + c.second}), 2);
    EXPECT_EQ(err(), "pcport: PCPORT_BOARD_STATE=\"" + c.second +
                         "\": is in use by stream_demo (pid " + pid +
                         "), whose board it is: one board is one chip; end that program first, "
                         "or name another file\n");
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 128 + SIGTERM) << read_file(first.err_file());
    EXPECT_EQ(read_file(state).substr(0, 21), "pcport board state 1\n");
    EXPECT_EQ(send({"PCPORT_BOARD_STATE=" + c.second}), 0) << err();
  }
}

// Names the platform makes or cuts beside a file go nowhere near another output, and a long
// name is still one it can save: a file named as the state's old lock keeps what it holds; a
// name of 250 characters is saved, its new file cut short.
TEST_F(Files, NamesBesideAnOutputAreLeftToTheirOwners) {
  const std::string state = file("board.state"), lock = state + ".lock";
  write_file(lock, "mine\n");
  EXPECT_EQ(send({"PCPORT_BOARD_STATE=" + state, "PCPORT_TRACE=" + lock}), 0) << err();
  EXPECT_EQ(read_file(lock).substr(0, 5), "mine\n");
  EXPECT_GT(read_file(lock).size(), 5u) << "the trace goes on after what the file held";
  const std::string long_name = file(std::string(250, 'r'));
  EXPECT_EQ(send({"PCPORT_REPORT=" + long_name}), 0) << err();
  EXPECT_EQ(read_file(long_name).rfind("bytes_received 5000\n", 0), 0u);
}

// A whole file named through a link to nothing yet is made where the link points, and the
// link stays.
TEST_F(Files, WholeFileThroughALinkToNothingMakesItsTarget) {
  std::filesystem::create_symlink("made.txt", file("report.txt"));
  EXPECT_EQ(send({"PCPORT_REPORT=" + file("report.txt")}), 0) << err();
  EXPECT_TRUE(std::filesystem::is_symlink(file("report.txt")));
  EXPECT_EQ(read_file(file("made.txt")).rfind("bytes_received 5000\n", 0), 0u);
}

// An output that is one of the program's own libraries would destroy it under the program:
// refused at start in one line, the library untouched.
TEST_F(Files, OutputThatIsALoadedLibraryIsRefused) {
  const std::string library = file("libpcport.so.1");
  std::filesystem::copy_file(std::filesystem::path(STREAM_DEMO).parent_path() / "libpcport.so.1",
                             library);
  const auto size = std::filesystem::file_size(library);
  EXPECT_EQ(send({"LD_LIBRARY_PATH=" + dir_.path(), "PCPORT_CAPTURE=" + library}), 2);
  EXPECT_EQ(err(), "pcport: PCPORT_CAPTURE=\"" + library +
                       "\": is a file this program runs from (the program or one of its "
                       "libraries), which writing would destroy under it; name another file\n");
  EXPECT_EQ(std::filesystem::file_size(library), size);
}

// A start that goes ahead over the files of an earlier, longer run leaves in each exactly what
// the new run wrote, nothing of the old file's tail; the trace keeps what it had and adds the
// new run's lines. (The board state is left out: the run reads it.)
TEST_F(Files, FilesOfALongerEarlierRunHoldExactlyTheNewRun) {
  const struct {
    const char* variable;
    const char* name;
    bool appends;
  } cases[] = {
      {"PCPORT_CAPTURE", "capture.mp3", false},
      {"PCPORT_TRACE", "trace.txt", true},
      {"PCPORT_REPORT", "report.txt", false},
      {"PCPORT_AUDIO", "sound.wav", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const std::string path = file(c.name), setting = std::string(c.variable) + "=" + path;
    ASSERT_EQ(send({setting}), 0) << err();  // what a run writes where there was no file
    const std::string fresh = read_file(path);
    ASSERT_FALSE(fresh.empty());
    const std::string earlier(fresh.size() + 4096, 'E');
    write_file(path, earlier);
    ASSERT_EQ(send({setting}), 0) << err();
    EXPECT_EQ(support::byte_difference(read_file(path), c.appends ? earlier + fresh : fresh), "");
  }
  EXPECT_EQ(support::byte_difference(read_file(file("capture.mp3")), read_file(song_)), "");
}

// A file replaced whole keeps the old one's mode; one that is a link has its target replaced,
// and stays a link; new files left beside it by a program that was killed go, those of a
// program that still runs stay.
TEST_F(Files, WholeFilesKeepModeAndLinkAndLeaveNoLeftNewFiles) {
  const struct {
    const char* variable;
    const char* name;
  } cases[] = {
      {"PCPORT_REPORT", "report.txt"},
      {"PCPORT_BOARD_STATE", "board.state"},
      {"PCPORT_AUDIO", "sound.wav"},
  };
  support::Process gone({"/bin/true"}, support::environment_with({}), file("t.out"), file("t.err"));
  ASSERT_EQ(gone.wait(), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const std::string target = file(std::string("target-") + c.name);
    const std::string link = file(c.name);
    const std::string setting = std::string(c.variable) + "=" + link;
    ASSERT_EQ(send({setting}), 0) << err();  // a first run makes the file
    std::filesystem::rename(link, target);
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
    const std::string dead = target + "." + std::to_string(gone.pid()) + ".new";
    const std::string live = target + "." + std::to_string(::getpid()) + ".new";
    write_file(dead, "left by a program that was killed");
    write_file(live, "being written by a program that runs");
    ASSERT_EQ(send({setting}), 0) << err();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live));
  }
}

}  // namespace
}  // namespace pcport
