// museload-cli: the whole system from a terminal. Every command is registered by one add_*
// function from commands.h; run() parses the command line and runs the chosen one.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace museload::cli {

// Where a command talks to the user. `terminal`: `out` is a terminal, so progress lines are
// redrawn in place. The rest is what only the program itself has (empty in tests):
struct Io {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool terminal;
  std::function<int()> columns = {};         // the terminal's width now (it may change while drawn)
  std::function<int()> out_error = {};       // errno of the first write to `out` that failed, or 0
  std::function<void()> start_machine = {};  // starts the PC under the libraries, see run()
  bool in_terminal = false;                  // `in` is a terminal: a user is there to stop a wait
  std::function<int64_t()> clock_us = {};    // the time of waits on the board; empty: steady
};

// A command that could not do its work: one line on stderr, exit status 1.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that parses but asks for something the command cannot take (it depends on
// another option, or on the board): one line on stderr, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What runs once the command line has been parsed; returns the exit status.
using Action = std::function<int()>;

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Parses `argv` and runs the command it names. Returns the exit status. Before a command's
// first port access, io.start_machine() starts the PC; a machine that cannot start ends the
// program with status 2 from inside it, after stopping_message() has been shown.
int run(int argc, const char* const* argv, Io& io);

// The line the program shows when the platform stops it for `reason`: "museload-cli COMMAND:
// reason", the command being the one that runs.
std::string stopping_message(const char* reason);

// Microseconds on io.clock_us, else on the steady clock.
int64_t now_us(const Io& io);

// Starts the machine through io.start_machine, when the program has one.
void start_machine(const Io& io);

// 0 while every write to io.out has succeeded, else the errno of the first that failed
// (EPIPE: the reader of a pipe has gone). run() tells it once the command has returned; a
// command that goes on for long stops when it sees one.
int out_error(const Io& io);

}  // namespace museload::cli
