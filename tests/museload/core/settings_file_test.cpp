#include "settings_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "files.h"
#include "support/files.h"

namespace museload {
namespace {

using support::read_file;
using support::TempDir;
using support::write_file;

// Points the user's configuration folder at a folder of the test's, for the test's length.
class ConfigHome {
 public:
  explicit ConfigHome(const std::string& dir) {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_ = old;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~ConfigHome() {
    if (saved_)
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

 private:
  std::optional<std::string> saved_;
};

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { set_program_dir_for_tests(dir.path()); }
  void TearDown() override { set_program_dir_for_tests(""); }

  std::string ini() const { return dir.file("MUSELOAD.INI"); }
  size_t entries() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                             std::filesystem::directory_iterator()));
  }

  TempDir dir;
  TempDir config_dir;
  ConfigHome config{config_dir.path()};
};

TEST_F(SettingsFile, LiesBesideTheProgram) {
  EXPECT_EQ(settings_file_name(), dir.path() + "/MUSELOAD.INI");
}

TEST_F(SettingsFile, SaveWritesOneLineByteForByte) {
  const std::pair<uint8_t, std::string> cases[] = {
      {0, " 0 \r\n"}, {1, " 1 \r\n"}, {17, " 17 \r\n"}, {255, " 255 \r\n"}};
  write_file(ini(), " 3 \r\nleft over from a longer file\r\n");
  for (const auto& [code, bytes] : cases) {
    PortCode = code;
    SaveSettings();
    EXPECT_EQ(read_file(ini()), bytes);
    EXPECT_EQ(entries(), 1u) << "nothing but the settings file is left";
  }
}

TEST_F(SettingsFile, LoadReadsTheFirstNumericField) {
  const std::pair<const char*, uint8_t> cases[] = {
      {" 17 \r\n", 17},
      {"17", 17},
      {"17,abc", 17},
      {"  2 9\r\n", 2},
      {" 5 \r\n", 5},
      {" 0 \r\n", 0},
      {"255", 255},
      {"300", 0},
      {"-1", 0},
      {"word", 0},
      {"", 0},
      {"\r\n17", 0},
      {"1x", 0},
      {"+3", 3},
      {"99999999999", 0},
      // Written by hand: line ends of LF alone, or CR alone.
      {"17\n", 17},
      {" 2\n", 2},
      {"17\n2\n", 17},
      {"\n17\n", 0},
      {"17\r", 17},
      {" 2\r17\r", 2},
      {"\r17\r", 0},
  };
  for (const auto& [text, code] : cases) {
    write_file(ini(), text);
    PortCode = 42;
    LoadSettings();
    EXPECT_EQ(PortCode, code) << "file holding \"" << text << "\"";
  }
}

// A settings file of a gigabyte (sparse, so it costs no disk) is read no further than its
// first line can go: in a child whose memory is limited far below the file's size, the load
// comes back with the port. Sanitizers reserve more address space than any such limit.
TEST_F(SettingsFile, LoadOfAHugeFileReadsOnlyItsFirstLine) {
  constexpr off_t kGigabyte = off_t{1} << 30;
  const std::pair<const char*, uint8_t> cases[] = {
      {" 17 \r\n", 17},  // a line, then nothing but zero bytes
      {" 2 ", 2},        // no end of line at all
      {"", 0},           // zero bytes from the first on
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(std::string("file starting \"") + text + "\"");
    write_file(ini(), text);
    std::filesystem::resize_file(ini(), static_cast<uintmax_t>(kGigabyte));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
      const struct rlimit memory = {256 << 20, 256 << 20};
      if (setrlimit(RLIMIT_AS, &memory) != 0) _exit(100);
#endif
      PortCode = 42;
      LoadSettings();
      _exit(PortCode);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), code);
  }
}

TEST_F(SettingsFile, LoadWithoutFileGivesNone) {
  PortCode = 42;
  LoadSettings();
  EXPECT_EQ(PortCode, 0);
}

TEST_F(SettingsFile, LoadDoesNotDependOnTheCurrentDirectory) {
  TempDir elsewhere;
  write_file(elsewhere.file("MUSELOAD.INI"), " 2 \r\n");
  write_file(ini(), " 17 \r\n");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.path());
  LoadSettings();
  std::filesystem::current_path(before);
  EXPECT_EQ(PortCode, 17);
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileWhole) {
  write_file(ini(), " 17 \r\n");
  // The file system refuses every byte, as a full disk would; root is refused too.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit none = saved;
  none.rlim_cur = 0;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  PortCode = 2;
  SaveSettings();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read_file(ini()), " 17 \r\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SettingsFile, SaveLeavesAnotherCopysNewFileAlone) {
  // What other copies of the program are writing at this moment, beside the settings file.
  for (const char* other : {".new", ".1.new"}) write_file(ini() + other, " 3 ");
  PortCode = 17;
  SaveSettings();
  EXPECT_EQ(read_file(ini()), " 17 \r\n");
  for (const char* other : {".new", ".1.new"}) EXPECT_EQ(read_file(ini() + other), " 3 ") << other;
}

TEST_F(SettingsFile, NameTakenByDirectoryIsLeftAlone) {
  std::filesystem::create_directory(ini());
  write_file(ini() + "/keep", "x");
  PortCode = 1;
  SaveSettings();
  EXPECT_TRUE(std::filesystem::is_directory(ini()));
  EXPECT_EQ(read_file(ini() + "/keep"), "x");
  EXPECT_EQ(entries(), 1u);
  LoadSettings();
  EXPECT_EQ(PortCode, 0);
}

// A settings file that is a pipe is no settings file: it is never opened, so the start cannot
// wait on it, and it counts as one that cannot be read. The test holds the pipe open for
// writing, with a line in it, so even an open that did happen would return.
TEST_F(SettingsFile, PipeInItsPlaceIsNeverReadAndGivesNone) {
  ASSERT_EQ(mkfifo(ini().c_str(), 0600), 0);
  const int pipe = ::open(ini().c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  const std::string line = " 17 \r\n";
  ASSERT_EQ(::write(pipe, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  PortCode = 42;
  LoadSettings();
  EXPECT_EQ(PortCode, 0);
  char left[16];
  EXPECT_EQ(::read(pipe, left, sizeof left), static_cast<ssize_t>(line.size()))
      << "the pipe was read";
  ::close(pipe);
}

TEST_F(SettingsFile, MissingProgramDirectoryWritesNothing) {
  set_program_dir_for_tests(dir.file("gone"));
  PortCode = 1;
  SaveSettings();
  EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(read_file(config_dir.file("museload/MUSELOAD.INI")), " 1 \r\n");
}

// Where an installed program keeps its settings is decided by what this user may write, and
// root may write anywhere: as root each case runs in a child process that has become nobody.
class SettingsPlace : public ::testing::Test {
 protected:
  SettingsPlace() {
    std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
    for (const char* sub : {"bin", "home"}) make_user_dir(root.file(sub), 0755);
  }

  // A directory the child's user owns, so only the mode decides what it may do there.
  void make_user_dir(const std::string& path, mode_t mode) const {
    std::filesystem::create_directory(path);
    if (geteuid() == 0) {
      EXPECT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
    chmod(path.c_str(), mode);
  }

  // Saves code 17 and loads it again in a child of this user, or of nobody when run as root,
  // with the given program directory and configuration variables; the code it then holds.
  int save_and_load(const char* xdg) const {
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(255);
      set_program_dir_for_tests(root.file("bin"));
      setenv("HOME", root.file("home").c_str(), 1);
      if (xdg != nullptr)
        setenv("XDG_CONFIG_HOME", xdg, 1);
      else
        unsetenv("XDG_CONFIG_HOME");
      PortCode = 17;
      SaveSettings();
      PortCode = 0;
      LoadSettings();
      _exit(PortCode);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static constexpr uid_t kNobody = 65534;
  TempDir root;
};

TEST_F(SettingsPlace, BesideTheProgramWhenTheUserMayWriteThere) {
  EXPECT_EQ(save_and_load(root.file("xdg").c_str()), 17);
  EXPECT_EQ(read_file(root.file("bin/MUSELOAD.INI")), " 17 \r\n");
  EXPECT_FALSE(std::filesystem::exists(root.file("xdg")));
  EXPECT_FALSE(std::filesystem::exists(root.file("home/.config")));
}

TEST_F(SettingsPlace, BesideTheProgramWhenTheFileIsThereThoughTheUserMayNotWriteIt) {
  write_file(root.file("bin/MUSELOAD.INI"), " 2 \r\n");
  chmod(root.file("bin").c_str(), 0555);
  EXPECT_EQ(save_and_load(root.file("xdg").c_str()), 2) << "the save failed, silently";
  EXPECT_EQ(read_file(root.file("bin/MUSELOAD.INI")), " 2 \r\n");
  EXPECT_FALSE(std::filesystem::exists(root.file("xdg")));
  EXPECT_FALSE(std::filesystem::exists(root.file("home/.config")));
}

TEST_F(SettingsPlace, InTheUsersConfigurationFolderOtherwise) {
  struct Case {
    const char* xdg;          // XDG_CONFIG_HOME, or unset
    const char* config;       // the configuration folder under the test's root
    const char* made_before;  // a folder that exists before the save, or none
  };
  const Case cases[] = {
      {"@/home/xdg", "home/xdg", nullptr}, {"@/home/xdg", "home/xdg", "home/xdg"},
      {nullptr, "home/.config", nullptr},  {nullptr, "home/.config", "home/.config"},
      {"", "home/.config", nullptr},       {"relative/config", "home/.config", nullptr},
  };
  chmod(root.file("bin").c_str(), 0555);
  for (const Case& c : cases) {
    const std::string config = root.file(c.config);
    const std::string xdg = c.xdg == nullptr ? "" : c.xdg;
    const std::string xdg_value = xdg.rfind('@', 0) == 0 ? root.path() + xdg.substr(1) : xdg;
    if (c.made_before) make_user_dir(root.file(c.made_before), 0755);
    EXPECT_EQ(save_and_load(c.xdg == nullptr ? nullptr : xdg_value.c_str()), 17) << config;
    EXPECT_EQ(read_file(config + "/museload/MUSELOAD.INI"), " 17 \r\n") << config;
    struct stat st {};
    ASSERT_EQ(stat((config + "/museload").c_str(), &st), 0) << config;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << config << ": the folder made is the user's alone";
    EXPECT_EQ(st.st_uid, geteuid() == 0 ? kNobody : geteuid()) << config;
    EXPECT_FALSE(std::filesystem::exists(root.file("bin/MUSELOAD.INI")));
    std::filesystem::remove_all(root.file("home/xdg"));
    std::filesystem::remove_all(root.file("home/.config"));
  }
}

// What stands at the settings file's name, set up by the test's root user where it runs as
// root: the file's owner, mode and kind.
enum class Standing {
  own_file,
  own_file_mode_600,
  own_file_mode_400,
  others_file,
  link,
  hard_link,
  folder
};

struct SaveCase {
  const char* what;
  Standing standing;
  const char* why;      // what save_settings() says
  const char* content;  // what the settings file (a link's target) holds afterwards
  mode_t mode;          // its mode afterwards
};

void PrintTo(const SaveCase& c, std::ostream* os) {
  *os << c.what;
}

class SaveInPlace : public SettingsPlace, public ::testing::WithParamInterface<SaveCase> {
 protected:
  // save_settings() of code 17 in a child as SettingsPlace's user: what it said.
  std::string save_as_user() const {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(255);
      set_program_dir_for_tests(root.file("bin"));
      PortCode = 17;
      const std::string why = save_settings();
      _exit(::write(out[1], why.data(), why.size()) == static_cast<ssize_t>(why.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string said;
    char block[256];
    for (ssize_t n; (n = ::read(out[0], block, sizeof block)) > 0;)
      said.append(block, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return said;
  }
};

// The OK of the port dialog writes the file that stands there as that file: a link's target
// where it lies, its other names, its mode and owner kept; a file the user may not write, or
// a folder, stays as it is, and the reason is told.
TEST_P(SaveInPlace, KeepsWhatStandsThere) {
  const SaveCase& c = GetParam();
  const std::string ini = root.file("bin/MUSELOAD.INI");
  const std::string elsewhere = root.file("home/kept.ini");
  const uid_t user = geteuid() == 0 ? kNobody : geteuid();
  const auto own = [&](const std::string& path, mode_t mode) {
    write_file(path, " 2 \r\n");
    EXPECT_EQ(chown(path.c_str(), user, user), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
  };
  std::string holder = ini;  // where the content is looked for
  switch (c.standing) {
    case Standing::own_file:
      own(ini, 0644);
      break;
    case Standing::own_file_mode_600:
      own(ini, 0600);
      break;
    case Standing::own_file_mode_400:
      own(ini, 0400);
      break;
    case Standing::others_file:
      // Root's as the test runs as root; otherwise the user's own, which it may not write.
      write_file(ini, " 2 \r\n");
      EXPECT_EQ(chmod(ini.c_str(), 0444), 0);
      break;
    case Standing::link:
      own(elsewhere, 0640);
      EXPECT_EQ(symlink(elsewhere.c_str(), ini.c_str()), 0);
      holder = elsewhere;
      break;
    case Standing::hard_link:
      own(elsewhere, 0640);
      EXPECT_EQ(link(elsewhere.c_str(), ini.c_str()), 0);
      holder = elsewhere;
      break;
    case Standing::folder:
      make_user_dir(ini, 0755);
      break;
  }
  struct stat before {};
  ASSERT_EQ(lstat(ini.c_str(), &before), 0);
  EXPECT_EQ(save_as_user(), c.why);
  struct stat after {
  }, held{};
  ASSERT_EQ(lstat(ini.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the kind of entry";
  EXPECT_EQ(after.st_uid, before.st_uid);
  if (c.standing == Standing::folder) return;
  ASSERT_EQ(stat(holder.c_str(), &held), 0);
  EXPECT_EQ(read_file(holder), c.content);
  EXPECT_EQ(held.st_mode & 07777, c.mode);
  if (c.standing == Standing::hard_link) {
    EXPECT_EQ(read_file(ini), c.content);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveInPlace,
    ::testing::Values(SaveCase{"OwnFile", Standing::own_file, "", " 17 \r\n", 0644},
                      SaveCase{"OwnFileOfMode600", Standing::own_file_mode_600, "", " 17 \r\n",
                               0600},
                      SaveCase{"OwnFileOfMode400", Standing::own_file_mode_400, "Permission denied",
                               " 2 \r\n", 0400},
                      SaveCase{"AnotherUsersFileInTheUsersFolder", Standing::others_file,
                               "Permission denied", " 2 \r\n", 0444},
                      SaveCase{"LinkToAFileElsewhere", Standing::link, "", " 17 \r\n", 0640},
                      SaveCase{"SecondNameOfAFile", Standing::hard_link, "", " 17 \r\n", 0640},
                      SaveCase{"Folder", Standing::folder, "Is a directory", "", 0}),
    [](const auto& info) { return std::string(info.param.what); });

// Why the file gave no port code, for a program that tells its user.
TEST_F(SettingsFile, ProblemSaysWhyTheFileGaveNoPort) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* problem;
  };
  const Case cases[] = {
      {"NoFile", [] {}, ""},
      {"APort", [&] { write_file(ini(), " 17 \r\n"); }, ""},
      {"None", [&] { write_file(ini(), " 0 \r\n"); }, ""},
      {"Garbage", [&] { write_file(ini(), "port=1\r\n"); },
       "holds no port code from 0 to 255 at the start of its first line"},
      {"Folder", [&] { std::filesystem::create_directory(ini()); },
       "could not be read (Is a directory)"},
      {"Pipe", [&] { ASSERT_EQ(mkfifo(ini().c_str(), 0600), 0); },
       "is not a regular file, so it is not read"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(ini());
    c.make();
    EXPECT_EQ(settings_problem(), c.problem) << c.what;
  }
}

}  // namespace
}  // namespace museload
