// Execution as a value: the serial Exec and a pool cut the same pieces, the
// serial one runs them in order on the calling thread, a pool runs each once
// and joins, and exceptions reach the caller only after every piece is done.
#include "graeffe/classic/exec.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_util.h"

namespace graeffe {
namespace {

using Pieces = std::vector<std::pair<LONG, LONG>>;

// The pieces for_ranges(n, length) hands out on ex, in offset order.
Pieces pieces_of(const Exec &ex, LONG n, LONG length) {
  Pieces pieces;
  std::mutex lock;
  ex.for_ranges(n, length, [&](LONG o, LONG count) {
    const std::lock_guard<std::mutex> hold(lock);
    pieces.emplace_back(o, count);
  });
  std::sort(pieces.begin(), pieces.end());
  return pieces;
}

TEST(Exec, PiecesAreTheSameSeriallyAndOnAPool) {
  struct Case {
    LONG n, length;
    Pieces expected;
  };
  const Case cases[] = {
      {0, 5, {{0, 0}}},
      {5, 5, {{0, 5}}},
      {6, 5, {{0, 5}, {5, 1}}},
      {17, 5, {{0, 5}, {5, 5}, {10, 5}, {15, 2}}},
      {20, 5, {{0, 5}, {5, 5}, {10, 5}, {15, 5}}},
  };
  with_exec(4, [&](const Exec &pool) {
    for (const Case &c : cases) {
      SCOPED_TRACE(::testing::Message() << "n " << c.n << ", length " << c.length);
      Pieces in_order;
      Exec::serial().for_ranges(c.n, c.length,
                                [&](LONG o, LONG count) { in_order.emplace_back(o, count); });
      EXPECT_EQ(in_order, c.expected);
      EXPECT_EQ(pieces_of(pool, c.n, c.length), c.expected);
    }
  });
}

// Serially a pass is one piece whatever its length; on a pool about
// kRangesPerWorker pieces per worker, never below the floor.
TEST(Exec, RangeLengthFollowsTheWorkerCount) {
  EXPECT_EQ(Exec::serial().range_length(1 << 20), 1 << 20);
  EXPECT_EQ(Exec::serial().range_length(100), kParMinRange);
  EXPECT_EQ(Exec::serial().range_length(100, 7), 100);
  with_exec(4, [](const Exec &pool) {
    EXPECT_EQ(pool.workers(), 4);
    EXPECT_EQ(pool.range_length(1 << 20), (1 << 20) / (4 * kRangesPerWorker));
    EXPECT_EQ(pool.range_length(1 << 20, 1 << 17), 1 << 17);
    EXPECT_EQ(pool.range_length(1000), kParMinRange);
  });
}

// The serial Exec runs everything at once on the calling thread, in order:
// a spawned call before spawn returns, first before second, parts upwards.
TEST(Exec, SerialRunsInOrderOnTheCallingThread) {
  const Exec ex = Exec::serial();
  EXPECT_FALSE(ex.parallel());
  EXPECT_EQ(ex.workers(), 1);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> order;
  const auto note = [&](int step) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(step);
  };
  ex.run_both([&] { note(0); }, [&] { note(1); });
  ex.each_part(3, [&](LONG i) { note(2 + static_cast<int>(i)); });
  TaskGroup tasks(ex);
  tasks.spawn([&] { note(5); });
  note(6);
  tasks.sync();
  ex.for_blocks(5 * kParBlock, [&](LONG o, LONG count) {
    EXPECT_EQ(o, 0);
    EXPECT_EQ(count, 5 * kParBlock);
    note(7);
  });
  ex.each_isolated(2, [&](LONG i) { note(8 + static_cast<int>(i)); });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_THROW(tasks.spawn([] { throw std::length_error("spawned"); }), std::length_error);
}

// One worker is the calling thread alone, with no pool at all; a pool's body
// runs on the calling thread too. On a pool every part and block runs once
// and a task group joins all it spawned.
TEST(Exec, PoolRunsEachPartOnceAndJoins) {
  const int before = testing::thread_count();
  const std::thread::id caller = std::this_thread::get_id();
  with_exec(1, [&](const Exec &ex) {
    EXPECT_FALSE(ex.parallel());
    EXPECT_EQ(std::this_thread::get_id(), caller);
  });
  EXPECT_EQ(testing::thread_count(), before);
  with_exec(4, [&](const Exec &pool) {
    EXPECT_TRUE(pool.parallel());
    EXPECT_EQ(std::this_thread::get_id(), caller);
    std::vector<std::atomic<int>> runs(1000);
    pool.each_part(1000, [&](LONG i) { ++runs[static_cast<std::size_t>(i)]; });
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const auto &r) { return r == 1; }));

    Pieces blocks;
    std::mutex lock;
    pool.for_blocks(3 * kParBlock + 5, [&](LONG o, LONG count) {
      const std::lock_guard<std::mutex> hold(lock);
      blocks.emplace_back(o, count);
    });
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(blocks, (Pieces{{0, kParBlock}, {kParBlock, kParBlock}, {2 * kParBlock, kParBlock},
                              {3 * kParBlock, 5}}));

    // Isolated parts: each once, and a worker that waits inside one (for
    // nested pieces) never starts another part meanwhile.
    thread_local int parts_entered = 0;
    std::vector<std::atomic<int>> isolated_runs(256);
    std::atomic<int> nested{0};
    pool.each_isolated(256, [&](LONG i) {
      if (++parts_entered > 1) ++nested;
      pool.each_part(4, [](LONG) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
      ++isolated_runs[static_cast<std::size_t>(i)];
      --parts_entered;
    });
    EXPECT_TRUE(std::all_of(isolated_runs.begin(), isolated_runs.end(), [](const auto &r) { return r == 1; }));
    EXPECT_EQ(nested, 0);

    // Calls that travel by value and calls the pool holds by pointer (one
    // owning a string, not trivially copyable).
    std::atomic<int> spawned{0}, text{0};
    TaskGroup tasks(pool);
    for (int i = 0; i < 100; i++) {
      tasks.spawn([&] { ++spawned; });
      tasks.spawn([&, word = std::string(40, 'x')] { text += static_cast<int>(word.size()); });
    }
    tasks.sync();
    EXPECT_EQ(spawned, 100);
    EXPECT_EQ(text, 4000);
  });
}

// A piece that throws on the calling worker: the exception reaches the
// caller once every other piece has finished (they use the caller's data).
TEST(Exec, AnExceptionWaitsForTheOtherPieces) {
  with_exec(4, [](const Exec &pool) {
    std::atomic<int> finished{0};
    const auto slow = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    };
    EXPECT_THROW(pool.for_ranges(8, 1,
                                 [&](LONG o, LONG) {
                                   if (o == 7) throw std::length_error("the last piece");
                                   slow();
                                 }),
                 std::length_error);
    EXPECT_EQ(finished, 7);
    finished = 0;
    EXPECT_THROW(pool.each_part(8,
                                [&](LONG i) {
                                  if (i == 7) throw std::length_error("the last part");
                                  slow();
                                }),
                 std::length_error);
    EXPECT_EQ(finished, 7);
    finished = 0;
    EXPECT_THROW(pool.run_both(slow, [] { throw std::length_error("second"); }), std::length_error);
    EXPECT_EQ(finished, 1);
  });
}

}  // namespace
}  // namespace graeffe
