/*
 * Starts a program with its standard output and error on one pipe, and collects what it prints
 * until a text shows up, the output ends or a deadline passes. Both waits go through gather, which
 * returns after at most one successful read and leaves the deadline for its callers to check. pid_
 * and out_ drop to -1 once reaped or closed, so the destructor deals only with what is left.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace guest {

using Clock = std::chrono::steady_clock;

Child::Child(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies on 1 and 2 lose close-on-exec and survive into the program, while the pipe's own
  // two descriptors close at its exec.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  out_ = pipe_fds[0];
  if (error != 0) {
    ::close(out_);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

bool Child::gather(Clock::time_point until) {
  while (out_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    // Running out of time still returns true, because false is kept for the end of the output.
    if (left.count() <= 0) return true;
    pollfd fd = {out_, POLLIN, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buffer[65536];
    ssize_t got = ::read(out_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(out_);
      out_ = -1;
      return false;
    }
    output_.append(buffer, static_cast<size_t>(got));
    return true;
  }
  return false;
}

bool Child::wait_for(const std::string& text, std::chrono::seconds limit) {
  auto until = Clock::now() + limit;
  while (output_.find(text) == std::string::npos) {
    // The last read may have completed the text, so the output is searched once more before giving
    // up.
    if (!gather(until) || Clock::now() >= until) return output_.find(text) != std::string::npos;
  }
  return true;
}

int Child::wait_exit(std::chrono::seconds limit) {
  auto until = Clock::now() + limit;
  while (gather(until) && Clock::now() < until) {
  }
  int status = 0;
  // A program can close its output before it exits, so its end is polled every 10 ms against the
  // same deadline.
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (Clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return kOverdue;
    }
    ::usleep(10000);
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::vector<std::string>& argv, std::chrono::seconds limit, std::string* output) {
  Child child(argv);
  int status = child.wait_exit(limit);
  if (output) *output = child.output();
  return status;
}

}  // namespace guest
