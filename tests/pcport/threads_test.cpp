// Threads that make a process's first port access at once: the platform starts once, for the
// first of them, and the others wait for that start and use the same machine. Run in every
// preset, so that the sanitizers see the start from many threads.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/process.h"

namespace pcport {
namespace {

using support::read_file;

TEST(Threads, FirstAccessFromManyThreadsAtOnceStartsThePlatformOnce) {
  // A start races only when threads meet in it; each run gives them another chance.
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const support::TempDir dir;
    const std::string report = dir.file("report.txt"), state = dir.file("board.state");
    support::Process client(
        {THREADS_CLIENT, "16"},
        support::environment_with({"LD_LIBRARY_PATH=" LIBRARY_DIR, "PCPORT_PACE=instant",
                                   "PCPORT_REPORT=" + report, "PCPORT_BOARD_STATE=" + state,
                                   "PCPORT_TRACE=" + dir.file("trace.txt"),
                                   "PCPORT_CAPTURE=" + dir.file("capture.mp3")}),
        dir.file("out"), dir.file("err"));
    ASSERT_TRUE(client.started());
    ASSERT_EQ(client.wait(), 0) << read_file(client.err_file());
    EXPECT_EQ(read_file(client.err_file()), "");
    EXPECT_EQ(read_file(report).rfind("bytes_received 0\n", 0), 0u) << read_file(report);
    const std::string saved = read_file(state);
    EXPECT_EQ(saved.substr(0, saved.find('\n')), "pcport board state 1");
  }
}

}  // namespace
}  // namespace pcport
