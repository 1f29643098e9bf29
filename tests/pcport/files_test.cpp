// The platform's files as whole programs meet them: the stream demo sends a song to the
// board while the PCPORT_* settings name the files the platform reads and writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace pcport
