// A client that releases a port library with dlclose and loads it again: the platform under
// it must not vanish with it, and the process ends normally with the platform's files whole.
#include <gtest/gtest.h>

#include <string>

#include "support/files.h"
#include "support/process.h"

namespace pcport {
namespace {

using support::read_file;

struct ReleaseCase {
  const char* name;
  const char* library;
  const char* entry;
};

void PrintTo(const ReleaseCase& c, std::ostream* os) {
  *os << c.name;
}

class Release : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(Release, LoadReleaseLoadAgainThenExitWritesTheFilesWhole) {
  const support::TempDir dir;
  const std::string report = dir.file("report.txt"), state = dir.file("board.state");
  support::Process client(
      {RELEASE_CLIENT, GetParam().library, GetParam().entry},
      // The sanitizers' dlopen() is their own, which does not look where the client's RUNPATH
      // says.
      support::environment_with({"LD_LIBRARY_PATH=" LIBRARY_DIR, "PCPORT_PACE=instant",
                                 "PCPORT_REPORT=" + report, "PCPORT_BOARD_STATE=" + state}),
      dir.file("out"), dir.file("err"));
  ASSERT_TRUE(client.started());
  EXPECT_EQ(client.wait(), 0) << read_file(client.err_file());
  EXPECT_EQ(read_file(client.err_file()), "");
  EXPECT_EQ(read_file(report),
            "bytes_received 0\nframes 0\nsync_losses 0\nbad_frames 0\noverruns 0\n"
            "underruns 0\npartial_bytes 0\nbus_acked 0\nbus_not_acked 0\nrequest_drops 0\n"
            "config_writes 0\nbuffered 0\n");
  const std::string saved = read_file(state);
  EXPECT_EQ(saved.substr(0, saved.find('\n')), "pcport board state 1");
  EXPECT_EQ(saved.substr(saved.rfind('\n', saved.size() - 2) + 1, 4), "F0: ") << saved;
}

INSTANTIATE_TEST_SUITE_P(Libraries, Release,
                         ::testing::Values(ReleaseCase{"Pinweave", "libpinweave.so.1",
                                                       "READSTATUS_"},
                                           ReleaseCase{"Bustap", "libbustap.so.1", "LPT_ADDRESS"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pcport
