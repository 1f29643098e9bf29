// Every file a program reads checked against every file the platform writes, before the first
// port access opens those: a song or a configuration that is one of them is refused in one
// line naming the clash, and stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/song.h"

namespace museload::cli::testing {
namespace {

using support::read_file;
using support::write_file;

TEST(Inputs, AFileThatIsAnOutputIsRefusedBeforeAnyOutputIsOpened) {
  const struct {
    const char* program;
    std::vector<std::string> args;  // before the file
    std::string contents;
    const char* told;  // how the line begins, before the file's name
  } programs[] = {
      {"send",
       {MUSELOAD_CLI, "send", "--port", "1"},
       support::song_bytes(5000),
       "museload-cli send: "},
      {"init", {MUSELOAD_CLI, "init", "--port", "1"}, "20 a5\n21 5a\n", "museload-cli init: "},
      {"stream_demo", {STREAM_DEMO}, support::song_bytes(5000), "stream_demo: cannot open \""},
  };
  const struct {
    const char* variable;
    const char* words;
  } outputs[] = {
      {"PCPORT_CAPTURE", "the capture file (PCPORT_CAPTURE)"},
      {"PCPORT_TRACE", "the trace file (PCPORT_TRACE)"},
      {"PCPORT_REPORT", "the report file (PCPORT_REPORT)"},
      {"PCPORT_BOARD_STATE", "the board state file (PCPORT_BOARD_STATE)"},
      {"PCPORT_AUDIO", "the sound file (PCPORT_AUDIO)"},
  };
  for (const auto& program : programs) {
    for (const auto& output : outputs) {
      SCOPED_TRACE(std::string(program.program) + " with " + output.variable);
      const support::TempDir dir;
      // A name the WAV file may have; the other outputs take any name.
      const std::string input = dir.file("input.wav");
      write_file(input, program.contents);
      std::vector<std::string> argv = program.args;
      argv.push_back(input);
      support::Process run(argv,
                           support::environment_with(
                               {"PCPORT_PACE=instant", std::string(output.variable) + "=" + input}),
                           dir.file("out"), dir.file("err"), dir.path());
      ASSERT_TRUE(run.started());
      EXPECT_EQ(run.wait(), 1);
      const std::string err = read_file(dir.file("err"));
      EXPECT_EQ(err.rfind(program.told + input, 0), 0u) << err;
      EXPECT_NE(err.find(std::string("is ") + output.words + ", which the platform writes"),
                std::string::npos)
          << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(read_file(input), program.contents);
      size_t files = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
      EXPECT_EQ(files, 3u) << "the file, out and err: nothing made beside";
    }
  }
}

}  // namespace
}  // namespace museload::cli::testing
