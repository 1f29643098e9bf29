// A program run from a test with its output gathered, where every wait has a bound: a guest
// that hangs is killed instead of holding up the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace guest {

class Child {
 public:
  // Starts `argv` with standard input from /dev/null and both outputs gathered.
  explicit Child(const std::vector<std::string>& argv);
  ~Child();  // kills the program if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Gathers output until it holds `text` (true) or the program ends or `limit` has passed
  // since the call (false).
  bool wait_for(const std::string& text, std::chrono::seconds limit);
  // Waits for the end, killing the program once `limit` has passed since the call. Returns
  // its exit status, kOverdue when it was killed, or -1 when a signal ended it.
  static constexpr int kOverdue = -2;
  int wait_exit(std::chrono::seconds limit);

  const std::string& output() const { return output_; }

 private:
  bool gather(std::chrono::steady_clock::time_point until);  // false at the end of output

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// Runs `argv` to its end within `limit`; the exit status (Child::kOverdue when it was killed
// at the limit), and the output in `output`.
int run(const std::vector<std::string>& argv, std::chrono::seconds limit, std::string* output);

}  // namespace guest
