// A program started as a shell starts it, for tests of whole processes: its environment
// given in full, its output into files, its end waited for with a deadline of its own, past
// which it is killed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace support {

// This process's environment without its PCPORT_ variables, then `added`.
inline std::vector<std::string> environment_with(const std::vector<std::string>& added) {
  std::vector<std::string> env;
  for (char** v = environ; *v != nullptr; ++v) {
    if (std::string_view(*v).substr(0, 7) != "PCPORT_") env.emplace_back(*v);
  }
  env.insert(env.end(), added.begin(), added.end());
  return env;
}

class Process {
 public:
  // Starts `argv[0]` in the folder `dir` (empty: this one), standard input from /dev/null,
  // standard output and error into `out_file` and `err_file`.
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          std::string out_file, std::string err_file, const std::string& dir = "")
      : out_file_(std::move(out_file)), err_file_(std::move(err_file)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> args = argv, vars = env;
    std::vector<char*> argp, envp;
    for (std::string& a : args) argp.push_back(a.data());
    for (std::string& v : vars) envp.push_back(v.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) {
      pid_ = -1;
      ended_ = true;  // nothing to wait for: wait() gives kRunning
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() { end(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int number) const {
    if (!ended_) kill(pid_, number);
  }

  // The exit status, or 128 + the signal that ended it, as a shell gives it; kRunning when it
  // still ran after `deadline`, which kills it, so that a hung program costs no more than that.
  static constexpr int kRunning = -1;
  int wait(std::chrono::seconds deadline = std::chrono::seconds(120)) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!ended_) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ended_ = true;
      } else if (done < 0 || std::chrono::steady_clock::now() > until) {
        end();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return status_;
  }

  const std::string& out_file() const { return out_file_; }
  const std::string& err_file() const { return err_file_; }

 private:
  // Kills the program unless it has ended.
  void end() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ended_ = true;
  }

  std::string out_file_, err_file_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = kRunning;
};

// Polls `done` until it holds or `deadline` passes; false then.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::seconds deadline = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace support
