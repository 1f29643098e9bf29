// museload-cli: the whole system from a terminal. Every command is registered by one add_*
// function from commands.h; run() parses the command line and runs the chosen one.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>
#include <stdexcept>

namespace museload::cli {

// Where a command talks to the user. `terminal`: `out` is a terminal, so progress lines are
// redrawn in place.
struct Io {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool terminal;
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
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it

// Parses `argv` and runs the command it names. Returns the exit status.
int run(int argc, const char* const* argv, Io& io);

}  // namespace museload::cli
