#include "bus_timing.h"

#include <cstdio>

namespace pcport::sim {
namespace {

// Fast mode, in nanoseconds (UM10204).
constexpr int64_t kHighNs = 600;        // tHIGH, the clock high
constexpr int64_t kLowNs = 1300;        // tLOW, the clock low
constexpr int64_t kDataSetUpNs = 100;   // tSU;DAT, data settled before the clock rises
constexpr int64_t kStartHoldNs = 600;   // tHD;STA, a start to the clock's fall
constexpr int64_t kStartSetUpNs = 600;  // tSU;STA, the clock's rise to a repeated start
constexpr int64_t kStopSetUpNs = 600;   // tSU;STO, the clock's rise to a stop
constexpr int64_t kBusFreeNs = 1300;    // tBUF, a stop to the next start

BusTiming::Refusal too_short(const char* what, int64_t took, int64_t needed, uint64_t at_ns) {
  if (took >= needed) return std::nullopt;
  char text[160];
  std::snprintf(text, sizeof text, "%s for %lld ns, under the %lld ns of fast mode, at %llu ns",
                what, static_cast<long long>(took), static_cast<long long>(needed),
                static_cast<unsigned long long>(at_ns));
  return std::string(text);
}

}  // namespace

BusTiming::Refusal BusTiming::clock_rose(uint64_t at_ns, bool in_bus, bool chip_sends) {
  const auto at = static_cast<int64_t>(at_ns);
  rose_at_ = at;
  if (!in_bus || chip_sends) return std::nullopt;
  unsettled_ = too_short("the clock line was low", at - fell_at_, kLowNs, at_ns);
  if (!unsettled_) {
    unsettled_ = too_short("the data line settled before the clock rose", at - data_at_,
                           kDataSetUpNs, at_ns);
  }
  return std::nullopt;
}

BusTiming::Refusal BusTiming::clock_fell(uint64_t at_ns, bool in_bus) {
  const auto at = static_cast<int64_t>(at_ns);
  const int64_t high = at - rose_at_;
  fell_at_ = at;
  Refusal unsettled = std::move(unsettled_);
  unsettled_.reset();
  if (!in_bus) return std::nullopt;
  if (start_at_ > rose_at_) {
    if (auto refused = too_short("a start was held", at - start_at_, kStartHoldNs, at_ns))
      return refused;
  }
  if (auto refused = too_short("the clock line was high", high, kHighNs, at_ns)) return refused;
  return unsettled;
}

BusTiming::Refusal BusTiming::start(uint64_t at_ns) {
  const auto at = static_cast<int64_t>(at_ns);
  unsettled_.reset();
  Refusal refused =
      stop_at_ > start_at_ && stop_at_ > rose_at_
          ? too_short("the bus was free after a stop", at - stop_at_, kBusFreeNs, at_ns)
          : too_short("the clock line was high before a start", at - rose_at_, kStartSetUpNs,
                      at_ns);
  start_at_ = at;
  data_at_ = at;
  return refused;
}

BusTiming::Refusal BusTiming::stop(uint64_t at_ns) {
  const auto at = static_cast<int64_t>(at_ns);
  unsettled_.reset();
  stop_at_ = at;
  data_at_ = at;
  return too_short("the clock line was high before a stop", at - rose_at_, kStopSetUpNs, at_ns);
}

}  // namespace pcport::sim
