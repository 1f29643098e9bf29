// Real-time scheduling for the thread that streams, asked for as desktop sound programs ask
// for it: the board holds a few milliseconds of sound, and a busy computer that keeps the
// thread from the port longer is a gap the user hears.
#pragma once

#include <string>

namespace museload {

// While it exists the calling thread runs at a raised priority, the best of: real-time
// scheduling from the desktop's real-time service over the system bus, where one answers;
// real-time scheduling within the user's limits (RLIMIT_RTPRIO); a lower nice value within
// RLIMIT_NICE; or, when none is allowed, as it was. Root is never needed. A real-time thread
// that keeps the processor for more than a tenth of a second without waiting is put back to
// normal scheduling (RLIMIT_RTTIME), so a transfer that never waits cannot hold a core.
// The thread's scheduling, its nice value and the limit are put back at the end.
class RealtimeThread {
 public:
  RealtimeThread();
  ~RealtimeThread();
  RealtimeThread(const RealtimeThread&) = delete;
  RealtimeThread& operator=(const RealtimeThread&) = delete;

  // How the thread was raised: "the desktop's real-time service", "real-time scheduling",
  // "nice -N" or "no raised priority".
  const std::string& how() const { return how_; }

 private:
  std::string how_;
  bool realtime_ = false;
  int old_nice_ = 0;
  bool niced_ = false;
};

}  // namespace museload
