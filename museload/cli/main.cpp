// museload-cli: plays MP3 files on the decoder board and sets up and tests it, from a terminal.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>
#include <string>

#include "cli.h"
#include "pcport/pcport.h"
#include "pcport/stopping.h"
#include "stop_signals.h"

namespace {

// Standard output, written with write(2) so that the error of a failed write is kept.
class OutBuffer : public std::streambuf {
 public:
  // A pipe whose reader has gone counts as a failed write before the next one is tried.
  int error() const {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (error_ == 0 && ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR)) error_ = EPIPE;
    return error_;
  }

 protected:
  int overflow(int c) override {
    if (sync() != 0) return traits_type::eof();
    if (c != traits_type::eof()) {
      const char byte = static_cast<char>(c);
      put(&byte, 1);
    }
    return error_ ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (pptr() + count > epptr() && sync() != 0) return 0;
    if (pptr() + count > epptr()) {
      put(text, static_cast<size_t>(count));
    } else {
      std::copy(text, text + count, pptr());
      pbump(static_cast<int>(count));
    }
    return error_ ? 0 : count;
  }
  int sync() override {
    put(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ ? -1 : 0;
  }

 private:
  // After the first failure nothing more is written. A reader that stopped reading keeps a
  // write waiting until a stop signal, which ends it as a failed write (EINTR).
  void put(const char* text, size_t count) {
    while (error_ == 0 && count > 0) {
      pollfd ready[2] = {{STDOUT_FILENO, POLLOUT, 0}, {museload::stop_signal_fd(), POLLIN, 0}};
      if (::poll(ready, 2, -1) > 0 && ready[0].revents == 0 && ready[1].revents != 0) {
        error_ = EINTR;
        break;
      }
      const ssize_t done = ::write(STDOUT_FILENO, text, count);
      if (done < 0 && (errno != EINTR || museload::stop_signal() != 0)) error_ = errno;
      if (done > 0) text += done, count -= static_cast<size_t>(done);
    }
  }

  char buffer_[4096];
  mutable int error_ = 0;
};

// stderr while the machine starts, so that the platform's own line of a refusal gives way to
// the program's (see start_machine).
int real_stderr = -1;

int terminal_columns() {
  winsize size{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void start_machine() {
  static bool started = false;
  if (std::exchange(started, true)) return;
  // The platform writes "pcport: REASON" and then calls pcport_stopping(); what else it says
  // while it starts (whether the board's sound has an output) is passed on afterwards.
  const int scratch = ::memfd_create("museload-cli-start", MFD_CLOEXEC);
  real_stderr = scratch >= 0 ? ::dup(STDERR_FILENO) : -1;
  if (real_stderr >= 0) ::dup2(scratch, STDERR_FILENO);
  pcport::bios_table_word(0);  // the first access starts the machine
  if (real_stderr < 0) return;
  ::dup2(real_stderr, STDERR_FILENO);
  ::close(std::exchange(real_stderr, -1));
  char text[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(scratch, text, sizeof text, at);
    if (got <= 0 || ::write(STDERR_FILENO, text, static_cast<size_t>(got)) != got) break;
    at += got;
  }
  ::close(scratch);
}

}  // namespace

// The platform's reason for stopping the program, as the program's own failure.
extern "C" [[gnu::visibility("default")]] void pcport_stopping(const char* reason) {
  if (real_stderr >= 0) ::dup2(real_stderr, STDERR_FILENO);
  const std::string line = museload::cli::stopping_message(reason) + "\n";
  if (::write(STDERR_FILENO, line.data(), line.size()) < 0) return;
}

int main(int argc, char* argv[]) {
  // From the first moment: a stop signal before the machine starts must not end the program
  // by its default action, with the platform's files half made.
  museload::catch_stop_signals();
  // A reader that goes away is a failed write to tell, not a signal that ends the program.
  std::signal(SIGPIPE, SIG_IGN);
  OutBuffer out_buffer;
  std::ostream out(&out_buffer);
  museload::cli::Io io{out,
                       std::cerr,
                       std::cin,
                       isatty(STDOUT_FILENO) == 1,
                       terminal_columns,
                       [&out_buffer] { return out_buffer.error(); },
                       start_machine,
                       isatty(STDIN_FILENO) == 1};
  const int status = museload::cli::run(argc, argv, io);
  return status;
}
