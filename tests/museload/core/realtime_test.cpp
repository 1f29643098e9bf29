// The raised priority of a transfer's thread, tried in a child process: each case sets the
// user's limits and rights, the thread is raised, and the child says what it saw.
#include "realtime.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace museload {
namespace {

constexpr uid_t kNobody = 65534;
// The calling thread's scheduling policy, without the flag that children start normal.
int policy() {
  return ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
}

constexpr int kCannotSetLimits = 91;  // only root may raise a hard limit

// Runs `body` in a child with no system bus to ask (so no real-time service answers), the
// given limits, and no longer root unless `keep_root`; the child's exit status is the result.
int in_child(rlim_t rtprio, rlim_t nice, bool keep_root, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    const rlimit rt{rtprio, rtprio};
    const rlimit ni{nice, nice};
    if (::setrlimit(RLIMIT_RTPRIO, &rt) != 0 || ::setrlimit(RLIMIT_NICE, &ni) != 0)
      ::_exit(kCannotSetLimits);
    if (keep_root && ::geteuid() != 0) ::_exit(kCannotSetLimits);
    if (!keep_root && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

struct Limits {
  const char* what;
  rlim_t rtprio;
  rlim_t nice;
  bool root;  // the right to raise any priority (CAP_SYS_NICE)
  const char* how;
  int policy;      // while raised
  int nice_value;  // while raised
};

void PrintTo(const Limits& c, std::ostream* os) {
  *os << c.what;
}

class RaisedThread : public ::testing::TestWithParam<Limits> {};

TEST_P(RaisedThread, IsRaisedWithinTheLimitsAndPutBackAfter) {
  const Limits& c = GetParam();
  const int seen = in_child(c.rtprio, c.nice, c.root, [&c] {
    const int nice_before = ::getpriority(PRIO_PROCESS, 0);
    rlimit rttime_before{};
    ::getrlimit(RLIMIT_RTTIME, &rttime_before);
    {
      const RealtimeThread raised;
      if (raised.how() != c.how) return 1;
      if (policy() != c.policy) return 2;
      if (::getpriority(PRIO_PROCESS, 0) != c.nice_value) return 3;
    }
    rlimit rttime_after{};
    ::getrlimit(RLIMIT_RTTIME, &rttime_after);
    if (policy() != SCHED_OTHER) return 4;
    if (::getpriority(PRIO_PROCESS, 0) != nice_before) return 5;
    if (rttime_after.rlim_cur != rttime_before.rlim_cur) return 6;
    return 0;
  });
  if (seen == kCannotSetLimits) GTEST_SKIP() << "only root may have real-time scheduling here";
  // 1: another way; 2, 3: not as raised as it says; 4, 5, 6: not put back.
  EXPECT_EQ(seen, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RaisedThread,
    ::testing::Values(Limits{"NoRights", 0, 0, false, "no raised priority", SCHED_OTHER, 0},
                      Limits{"AsRoot", 0, 0, true, "real-time scheduling", SCHED_RR, 0}),
    [](const auto& info) { return std::string(info.param.what); });

// A real-time thread that never waits is put back to normal scheduling once it has run a
// tenth of a second alone, rather than holding its core.
TEST(RaisedThreadThatNeverWaits, IsPutBackToNormalScheduling) {
  const int seen = in_child(0, 0, true, [] {
    const RealtimeThread raised;
    if (policy() != SCHED_RR) return 1;
    while (policy() == SCHED_RR) {
    }
    return 0;
  });
  if (seen == kCannotSetLimits) GTEST_SKIP() << "only root may have real-time scheduling here";
  EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace museload
