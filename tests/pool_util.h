// Observing how many threads a pool really has.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "graeffe/classic/parallel.h"

namespace graeffe::testing {

// Runs `workers` tasks on the current pool, each waiting (until a deadline)
// for all of them to have started, so that each holds a thread of its own;
// the last to see them all calls on_full(); then each waits while hold()
// (until the deadline). Returns how many saw all of them started before the
// deadline: `workers` when the pool had that many threads at once.
template <class OnFull, class Hold>
int threads_at_once(int workers, const OnFull &on_full, const Hold &hold) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  std::atomic<int> arrived{0}, together{0};
  const auto task = [&] {
    ++arrived;
    while (arrived < workers && Clock::now() < deadline) std::this_thread::yield();
    if (arrived >= workers && Clock::now() < deadline && ++together == workers) on_full();
    while (hold() && Clock::now() < deadline) std::this_thread::yield();
  };
  TaskGroup tasks;
  for (int i = 1; i < workers; ++i) tasks.spawn(task);
  task();
  tasks.sync();
  return together;
}

}  // namespace graeffe::testing
