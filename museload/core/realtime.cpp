#include "realtime.h"

#include <dbus/dbus.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

namespace museload {

namespace {

constexpr int kPriority = 10;          // SCHED_RR priority, as desktop sound servers ask it
constexpr int kNice = -11;             // the nice value they fall back to
constexpr rlim_t kRunAlone = 100'000;  // µs a real-time thread may run without waiting
constexpr rlim_t kRunMost = 200'000;   // the hard limit, as the real-time service allows it
constexpr int kAskMs = 1000;           // how long the real-time service may take to answer
constexpr const char* kService = "org.freedesktop.RealtimeKit1";

pid_t thread_id() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The thread SIGXCPU puts back to normal scheduling: the one that ran too long alone.
std::atomic<pid_t> realtime_thread{0};
struct sigaction old_xcpu {};
struct rlimit old_rttime {};

void on_xcpu(int) {
  const sched_param normal{};
  // A plain system call, safe in a handler; lowering the priority needs no right.
  ::sched_setscheduler(realtime_thread.load(), SCHED_OTHER, &normal);
}

// Sets the soft RLIMIT_RTTIME, and the handler that demotes the thread when it is reached.
// The real-time service also wants the hard limit within its own; lowering it cannot be
// undone, so it is lowered only for the service, as desktop sound programs do.
void limit_running_alone(bool for_the_service) {
  ::getrlimit(RLIMIT_RTTIME, &old_rttime);
  rlimit limit = old_rttime;
  if (for_the_service) limit.rlim_max = std::min(kRunMost, old_rttime.rlim_max);
  limit.rlim_cur = std::min(kRunAlone, limit.rlim_max);
  ::setrlimit(RLIMIT_RTTIME, &limit);
  struct sigaction demote {};
  demote.sa_handler = on_xcpu;
  sigemptyset(&demote.sa_mask);
  demote.sa_flags = SA_RESTART;
  ::sigaction(SIGXCPU, &demote, &old_xcpu);
}

void unlimit() {
  ::sigaction(SIGXCPU, &old_xcpu, nullptr);
  rlimit now{};
  ::getrlimit(RLIMIT_RTTIME, &now);
  now.rlim_cur = std::min(old_rttime.rlim_cur, now.rlim_max);
  ::setrlimit(RLIMIT_RTTIME, &now);
}

// org.freedesktop.RealtimeKit1.MakeThreadRealtime(thread, priority).
bool make_realtime(DBusConnection* bus, pid_t thread) {
  DBusMessage* call = dbus_message_new_method_call(kService, "/org/freedesktop/RealtimeKit1",
                                                   kService, "MakeThreadRealtime");
  if (call == nullptr) return false;
  const dbus_uint64_t id = static_cast<dbus_uint64_t>(thread);
  const dbus_uint32_t priority = kPriority;
  bool granted = false;
  if (dbus_message_append_args(call, DBUS_TYPE_UINT64, &id, DBUS_TYPE_UINT32, &priority,
                               DBUS_TYPE_INVALID)) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kAskMs, &error);
    granted = reply != nullptr;
    if (reply != nullptr) dbus_message_unref(reply);
    dbus_error_free(&error);
  }
  dbus_message_unref(call);
  return granted;
}

// Asks the desktop's real-time service on the system bus, started on demand where it is
// installed; where it is not, nothing is changed.
bool ask_desktop(pid_t thread) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
  if (bus == nullptr) {
    dbus_error_free(&error);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(bus, false);
  dbus_uint32_t started = 0;
  bool granted = false;
  if (dbus_bus_start_service_by_name(bus, kService, 0, &started, &error) != 0) {
    limit_running_alone(true);
    granted = make_realtime(bus, thread);
    if (!granted) unlimit();
  }
  dbus_error_free(&error);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return granted;
}

}  // namespace

RealtimeThread::RealtimeThread() {
  const pid_t me = thread_id();
  realtime_thread = me;
  const sched_param raised{.sched_priority = kPriority};
  if (ask_desktop(me)) {
    how_ = "the desktop's real-time service";
    realtime_ = true;
    return;
  }
  limit_running_alone(false);
  if (::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &raised) == 0) {
    how_ = "real-time scheduling";
    realtime_ = true;
    return;
  }
  unlimit();
  // A nice value within RLIMIT_NICE (20 - the limit is the lowest allowed).
  errno = 0;
  old_nice_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(me));
  rlimit nice_limit{};
  ::getrlimit(RLIMIT_NICE, &nice_limit);
  const int lowest = nice_limit.rlim_cur == RLIM_INFINITY
                         ? -20
                         : 20 - static_cast<int>(std::min<rlim_t>(nice_limit.rlim_cur, 40));
  const int wanted = std::max(kNice, lowest);
  if (errno == 0 && wanted < old_nice_ &&
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(me), wanted) == 0) {
    how_ = "nice " + std::to_string(wanted);
    niced_ = true;
    return;
  }
  how_ = "no raised priority";
}

RealtimeThread::~RealtimeThread() {
  if (realtime_) {
    const sched_param normal{};
    ::sched_setscheduler(0, SCHED_OTHER, &normal);
    unlimit();
  }
  if (niced_) ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()), old_nice_);
}

}  // namespace museload
