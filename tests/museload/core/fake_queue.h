// The "User" module of the tests: the Cancel button's queue, scripted per test. One pair of
// entries serves the whole test program, since a row keeps what it bound first.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "binding.h"

namespace museload::testing {

struct FakeQueue {
  // Messages in queue order, each waiting from the peek of the given number on (from 1).
  std::vector<std::pair<int, uint16_t>> script;
  std::function<void(int peek)> on_peek;
  size_t taken = 0;
  int peeks = 0;
  int gets = 0;
  uint16_t window = 0;  // the window the last call looked at

  bool waiting() const { return taken < script.size() && script[taken].first <= peeks; }
};

inline FakeQueue queue;

inline int16_t fake_get_message(Msg* msg, uint16_t hwnd, uint16_t, uint16_t) {
  ++queue.gets;
  queue.window = hwnd;
  if (!queue.waiting()) return 0;
  *msg = Msg{};
  msg->hwnd = hwnd;
  msg->message = queue.script[queue.taken++].second;
  return 1;
}

inline int16_t fake_peek_message(Msg* msg, uint16_t hwnd, uint16_t, uint16_t, uint16_t) {
  ++queue.peeks;
  queue.window = hwnd;
  if (queue.on_peek) queue.on_peek(queue.peeks);
  if (!queue.waiting()) return 0;
  *msg = Msg{};
  msg->hwnd = hwnd;
  msg->message = queue.script[queue.taken].second;
  return 1;
}

// An empty queue for the next test.
inline void use_fake_queue() {
  register_user_module(fake_get_message, fake_peek_message);
  queue = FakeQueue{};
}

}  // namespace museload::testing
