// Another local user's hand on the platform's files: links and files of theirs planted in a
// folder that both users may write to, at the name of each output, of its lock and of the new
// file a saving makes. The run of the user under attack is refused in words or goes ahead,
// and the file the link points at, theirs or not, stays as it was. Two users are played with
// setpriv, so these tests need root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/song.h"

namespace pcport {
namespace {

using support::read_file;
using support::write_file;

// Numbers no account of the machine uses.
constexpr uid_t kUser = 64011;   // the user under attack
constexpr uid_t kOther = 64012;  // the other user
constexpr gid_t kGroup = 64013;  // the group both are in

const char* const kProtected = "/proc/sys/fs/protected_symlinks";

std::optional<std::string> protected_symlinks() {
  std::ifstream in(kProtected);
  std::string value;
  if (!(in >> value)) return std::nullopt;
  return value;
}

bool set_protected_symlinks(const std::string& value) {
  std::ofstream out(kProtected);
  out << value << "\n";
  out.close();
  return protected_symlinks() == value;
}

std::string setpriv(uid_t uid) {
  return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
         " --groups=" + std::to_string(kGroup);
}

class OtherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "playing two other users takes root";
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    write_file(song_, support::song_bytes(3000));
    std::filesystem::create_directory(home_);
    ASSERT_EQ(::chown(home_.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(home_.c_str(), 0700), 0);
  }

  // A fresh shared folder: sticky and open to all, or of the group and writable by it.
  std::string shared_folder(bool sticky) {
    const std::string folder = dir_.file(sticky ? "sticky" : "group");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    EXPECT_EQ(::chown(folder.c_str(), 0, kGroup), 0);
    EXPECT_EQ(::chmod(folder.c_str(), sticky ? 01777 : 02775), 0);
    return folder;
  }

  void make_thesis() {
    write_file(thesis_, "thesis\n");
    ASSERT_EQ(::chown(thesis_.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(thesis_.c_str(), 0600), 0);
  }

  void expect_thesis_untouched() {
    struct stat st {};
    ASSERT_EQ(::stat(thesis_.c_str(), &st), 0);
    EXPECT_EQ(read_file(thesis_), "thesis\n");
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }

  // In `folder` the other user runs `plant` (a shell script: $1 the pid the program under
  // attack will have, $THESIS the file they aim at), then the user runs the stream demo
  // with `setting`. Its exit status.
  int run(const std::string& folder, const std::string& plant, const std::string& setting) {
    const std::string script = "cd \"$1\" && THESIS=\"$2\" " + setpriv(kOther) +
                               " /bin/sh -c \"$3\" plant $$ && exec " + setpriv(kUser) +
                               " \"$4\" \"$5\"";
    support::Process demo(
        {"/bin/sh", "-c", script, "sh", folder, thesis_, plant, STREAM_DEMO, song_},
        support::environment_with({"PCPORT_PACE=instant", setting}), dir_.file("out"),
        dir_.file("err"));
    EXPECT_TRUE(demo.started());
    return demo.wait();
  }
  std::string err() const { return read_file(dir_.file("err")); }

  const support::TempDir dir_;
  const std::string song_ = dir_.file("song.mp3");
  const std::string home_ = dir_.file("home");
  const std::string thesis_ = home_ + "/thesis.odt";
};

TEST_F(OtherUser, LinksAndFilesPlantedInASharedFolderReachNoFileOfTheUser) {
  const std::string link =
      "is a link of another user (uid 64012) in a folder that others may "
      "write to, which is not followed: remove the link, or name a file in "
      "a folder of your own";
  const struct {
    const char* what;
    bool sticky;
    const char* setting;  // VARIABLE=NAME, the name in the shared folder
    const char* plant;
    int status;
    std::string told;  // after `pcport: VARIABLE="PATH": `; empty when the run goes ahead
  } cases[] = {
      {"a link at the report", true, "PCPORT_REPORT=report.txt", "ln -s \"$THESIS\" report.txt", 2,
       link},
      {"a link at the board state", false, "PCPORT_BOARD_STATE=board.state",
       "ln -s \"$THESIS\" board.state", 2, link},
      {"a link at the WAV file", true, "PCPORT_AUDIO=sound.wav", "ln -s \"$THESIS\" sound.wav", 2,
       link},
      {"a link at the capture", true, "PCPORT_CAPTURE=capture.mp3", "ln -s \"$THESIS\" capture.mp3",
       2, link},
      {"a link at the trace", false, "PCPORT_TRACE=trace.txt", "ln -s \"$THESIS\" trace.txt", 2,
       link},
      {"a link at the report's new file", false, "PCPORT_REPORT=report.txt",
       "ln -s \"$THESIS\" \"report.txt.$1.new\"", 2,
       "cannot open the file for writing (File exists); give a file in a directory that exists "
       "and is writable"},
      {"a link at the board state's lock", false, "PCPORT_BOARD_STATE=board.state",
       "ln -s \"$THESIS\" board.state.lock", 0, ""},
      {"a lock file of theirs", true, "PCPORT_BOARD_STATE=board.state", "echo 1 > board.state.lock",
       0, ""},
      {"a report of theirs", false, "PCPORT_REPORT=report.txt",
       "echo theirs > report.txt && chmod 664 report.txt", 2,
       "is a file of another user (uid 64012), which a new file in its place would take from "
       "them: remove it, or name another file"},
  };
  const std::optional<std::string> original = protected_symlinks();
  ASSERT_TRUE(original) << kProtected;
  std::vector<std::string> values = {"0", "1"};
  if (!set_protected_symlinks(*original)) {
    std::printf("%s cannot be set here: the cases run with it at %s only\n", kProtected,
                original->c_str());
    values = {*original};
  }
  for (const std::string& value : values) {
    if (values.size() > 1) {
      ASSERT_TRUE(set_protected_symlinks(value));
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", protected_symlinks " + value);
      make_thesis();
      const std::string folder = shared_folder(c.sticky);
      const std::string setting(c.setting);
      const size_t equals = setting.find('=');
      const std::string path = folder + "/" + setting.substr(equals + 1);
      const int status = run(folder, c.plant, setting.substr(0, equals + 1) + path);
      EXPECT_EQ(status, c.status) << err();
      if (c.told.empty()) {
        EXPECT_EQ(err(), "");
      } else {
        EXPECT_EQ(err(),
                  "pcport: " + setting.substr(0, equals) + "=\"" + path + "\": " + c.told + "\n");
      }
      expect_thesis_untouched();
      // What the other user put there is as they left it.
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        if (st.st_uid != kOther) continue;
        if (S_ISLNK(st.st_mode)) {
          EXPECT_EQ(std::filesystem::read_symlink(entry.path()), thesis_) << entry.path();
        } else {
          EXPECT_TRUE(read_file(entry.path()) == "1\n" || read_file(entry.path()) == "theirs\n")
              << entry.path();
        }
      }
    }
  }
  set_protected_symlinks(*original);
}

// A run as root (under sudo) on the user's own files replaces them with files that are still
// the user's, so that the user's next run may replace them in turn.
TEST_F(OtherUser, RootKeepsTheOwnerOfTheFilesItReplaces) {
  const char* const variables[] = {"PCPORT_REPORT", "PCPORT_BOARD_STATE", "PCPORT_AUDIO"};
  for (const char* variable : variables) {
    SCOPED_TRACE(variable);
    const std::string file = home_ + "/" + variable + ".wav";
    const std::string setting = std::string(variable) + "=" + file;
    const std::string as_user = "exec " + setpriv(kUser) + " \"$0\" \"$1\"";
    support::Process user({"/bin/sh", "-c", as_user, STREAM_DEMO, song_},
                          support::environment_with({"PCPORT_PACE=instant", setting}),
                          dir_.file("out"), dir_.file("err"));
    ASSERT_EQ(user.wait(), 0) << err();
    support::Process root({STREAM_DEMO, song_},
                          support::environment_with({"PCPORT_PACE=instant", setting}),
                          dir_.file("out"), dir_.file("err"));
    ASSERT_EQ(root.wait(), 0) << err();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kUser);
    support::Process again({"/bin/sh", "-c", as_user, STREAM_DEMO, song_},
                           support::environment_with({"PCPORT_PACE=instant", setting}),
                           dir_.file("out"), dir_.file("err"));
    EXPECT_EQ(again.wait(), 0) << err();
  }
}

}  // namespace
}  // namespace pcport
