// The task runtime: the pools the parallel routines run on, entered by a
// program (runtime_initialise, runtime_start) or a call (run_with_workers,
// with_exec), the worker count of --workers or of the machine, and Exec,
// execution as a value: serial (every piece on the calling thread, in order)
// or a pool of n workers that steal work. An Exec schedules and never
// changes the arithmetic, so a routine leaves the same words for every worker
// count; it is a pointer and a count, passed by value or const reference.
//
// No scheduler header is included: the serial Exec runs inline, a pool's
// work goes through exec_detail::Pool, which graeffe_parallel implements on
// oneTBB. Only pools need that library.
#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "graeffe/classic/field.h"

namespace graeffe {

// A callable handed down without allocating: the address of the caller's
// callable and a function that invokes it. Valid while that callable lives.
template <class Signature>
class FunctionRef;
template <class Result, class... Args>
class FunctionRef<Result(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>>>
  FunctionRef(F &&f)  // NOLINT: implicit, as a parameter type
      : object_(const_cast<void *>(static_cast<const void *>(std::addressof(f)))),
        call_([](void *o, Args... args) -> Result {
          auto &callable = *static_cast<std::remove_reference_t<F> *>(o);
          if constexpr (std::is_void_v<Result>) {
            callable(std::forward<Args>(args)...);
          } else {
            return callable(std::forward<Args>(args)...);
          }
        }) {}
  Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void *object_;
  Result (*call_)(void *, Args...);
};

// ---------------------------------------------------------------------------
// Grain sizes.

// The grain of element-wise work cut in fixed blocks (for_blocks): blocks of
// exactly this many positions (2 MiB).
constexpr LONG kParBlock = 262144;
// log2 of kParBlock.
constexpr int kParBlockShift = 18;
static_assert(kParBlock == LONG{1} << kParBlockShift);

// Element-wise work cut by the pool's size (for_ranges): about
// kRangesPerWorker pieces per worker, so that uneven progress still balances,
// and never fewer than kParMinRange positions, below which a task costs more
// than it saves.
constexpr LONG kParMinRange = 8192;
constexpr LONG kRangesPerWorker = 4;

namespace exec_detail {

// A spawned call, owned by the pool until it has run.
struct Task {
  virtual ~Task() = default;
  virtual void run() = 0;
};
template <class F>
struct TaskOf final : Task {
  explicit TaskOf(F &&f) : call(std::move(f)) {}
  explicit TaskOf(const F &f) : call(f) {}
  void run() override { call(); }
  F call;
};

// A spawned call small enough to travel by value: its bytes (a trivially
// copyable callable) and the function that invokes them, so that the pool's
// own task holds it and no block is allocated for it.
constexpr std::size_t kInlineTaskBytes = 112;
struct InlineTask {
  alignas(16) unsigned char bytes[kInlineTaskBytes];
  void (*call)(const void *bytes);
};
template <class F>
constexpr bool kFitsInline = sizeof(F) <= kInlineTaskBytes && alignof(F) <= 16 &&
                             std::is_trivially_copyable_v<F> && std::is_invocable_v<const F &>;

// The words a task group of the pool occupies inside TaskGroup.
constexpr std::size_t kGroupBytes = 192;

// The pool's side of the runtime, implemented by the parallel layer on the
// scheduler's arena that the calling thread runs in. Every call returns once
// all it spawned has finished; an exception from a piece reaches the caller.
class Pool {
 public:
  // A task group constructed in `group` (kGroupBytes, max_align_t aligned),
  // a task spawned there (ownership passes; or copied, inline), waiting for
  // all spawned (may throw the first exception), and the end: wait, drop
  // exceptions, destroy.
  virtual void group_start(void *group) const = 0;
  virtual void group_spawn(void *group, Task *task) const = 0;
  virtual void group_spawn_inline(void *group, const InlineTask &task) const = 0;
  virtual void group_wait(void *group) const = 0;
  virtual void group_end(void *group) const noexcept = 0;
  // for_ranges of pieces of `length` positions (n > length), the calling
  // worker taking the last; first and second at once; part(i) for i < count
  // at once, the calling worker taking the last.
  virtual void for_ranges(LONG n, LONG length, FunctionRef<void(LONG, LONG)> block) const = 0;
  virtual void run_both(FunctionRef<void()> first, FunctionRef<void()> second) const = 0;
  virtual void each_part(LONG count, FunctionRef<void(LONG)> part) const = 0;
  // part(i) for i < count spread by stealing, each isolated.
  virtual void each_isolated(LONG count, FunctionRef<void(LONG)> part) const = 0;

 protected:
  ~Pool() = default;
};

// The pool of the scheduler's arena the calling thread runs in (the
// parallel layer's).
const Pool &arena_pool();

}  // namespace exec_detail

// Where work runs: serial, or the pool of the scheduler's arena the calling
// thread runs in (made by with_exec, run_with_workers or Exec::current()). A
// pool Exec used outside its arena spawns into the scheduler's default pool.
class Exec {
 public:
  // The serial Exec: every piece on the calling thread, in order.
  constexpr Exec() = default;
  static constexpr Exec serial() { return Exec(); }
  // The pool the calling thread runs in, of its arena's size (the parallel
  // layer's; a thread outside any arena gets the default pool). A pool of one
  // worker is still a pool: the parallel forms keep their pieces there.
  static Exec current();
  // A pool Exec of `workers` workers on `pool` (for the parallel layer).
  constexpr Exec(const exec_detail::Pool *pool, int workers) : pool_(pool), workers_(workers) {}

  int workers() const { return workers_; }
  // Whether work may run on other threads (a pool, of any size).
  bool parallel() const { return pool_ != nullptr; }
  const exec_detail::Pool *pool() const { return pool_; }

  // The piece length of for_ranges for n positions: about kRangesPerWorker
  // pieces per worker, of at least `shortest` positions; serially the whole
  // (one piece of max(n, shortest)).
  LONG range_length(LONG n, LONG shortest = kParMinRange) const {
    if (pool_ == nullptr) {
      return n > shortest ? n : shortest;
    }
    const LONG pieces = LONG{workers_} * kRangesPerWorker;
    const LONG length = (n + pieces - 1) / pieces;
    return length > shortest ? length : shortest;
  }

  // block(offset, count) on the consecutive pieces of [0, n) of `length`
  // positions (>= 1; the last one shorter): piece b starts at b·length, there
  // are max(1, ceil(n / length)) of them, one call block(0, n) when
  // n <= length. On a pool they run at once, the calling worker taking the
  // last; serially in order.
  template <class Block>
  void for_ranges(LONG n, LONG length, Block &&block) const {
    if (n <= length) {
      block(LONG{0}, n);
    } else if (pool_ != nullptr) {
      pool_->for_ranges(n, length, block);
    } else {
      LONG o = 0;
      for (; n - o > length; o += length) {
        block(o, length);
      }
      block(o, n - o);
    }
  }
  // The same with pieces of range_length(n).
  template <class Block>
  void for_ranges(LONG n, Block &&block) const {
    for_ranges(n, range_length(n), block);
  }

  // block(offset, count) over [0, n) in fixed blocks: up to kParBlock
  // positions in one call; above, on a pool, the whole blocks of kParBlock
  // positions at once while the calling worker does the remainder; serially
  // one call.
  template <class Block>
  void for_blocks(LONG n, Block &&block) const {
    if (n <= kParBlock || pool_ == nullptr) {
      block(LONG{0}, n);
      return;
    }
    const LONG q = n >> kParBlockShift;
    pool_->each_part(q + 1, [&](LONG i) {
      block(i << kParBlockShift, i < q ? kParBlock : n & (kParBlock - 1));
    });
  }

  // first() and second(), at once on a pool (first spawned, second on the
  // calling worker); returns when both have finished.
  template <class First, class Second>
  void run_both(First &&first, Second &&second) const {
    if (pool_ != nullptr) {
      pool_->run_both(first, second);
    } else {
      first();
      second();
    }
  }

  // part(i) for 0 <= i < count: at once on a pool (the calling worker taking
  // the last), in order serially.
  template <class Part>
  void each_part(LONG count, Part &&part) const {
    if (pool_ != nullptr && count > 1) {
      pool_->each_part(count, part);
    } else {
      for (LONG i = 0; i < count; i++) {
        part(i);
      }
    }
  }

  // part(i) for 0 <= i < count, for many independent jobs of unequal cost:
  // on a pool spread by the scheduler's stealing, each part whole on one
  // worker and isolated (a worker waiting inside a part never takes up
  // another part meanwhile, so a part may keep per-thread state); serially
  // in order.
  template <class Part>
  void each_isolated(LONG count, Part &&part) const {
    if (pool_ != nullptr && count > 1) {
      pool_->each_isolated(count, part);
    } else {
      for (LONG i = 0; i < count; i++) {
        part(i);
      }
    }
  }

 private:
  const exec_detail::Pool *pool_ = nullptr;
  int workers_ = 1;
};

// The calls spawned by one invocation of a routine on an Exec. spawn(f) lets
// f run on another worker while the caller goes on (serially: f runs at
// once); sync() waits until every call spawned so far has returned (the
// waiting worker helps with them). Destruction syncs, so an invocation never
// returns with work still running. An exception thrown by a spawned call
// reaches the caller from sync() (serially: from spawn).
class TaskGroup {
 public:
  // On the pool the calling thread runs in (Exec::current()'s).
  TaskGroup() : pool_(&exec_detail::arena_pool()) { pool_->group_start(group_); }
  explicit TaskGroup(const Exec &exec) : pool_(exec.pool()) {
    if (pool_ != nullptr) {
      pool_->group_start(group_);
    }
  }
  TaskGroup(const TaskGroup &) = delete;
  TaskGroup &operator=(const TaskGroup &) = delete;
  // Calls are still pending here only when an exception leaves the spawning
  // scope before its sync: wait for them (they use its data) and drop their
  // own exceptions, since one is already on its way.
  ~TaskGroup() {
    if (pool_ != nullptr) {
      pool_->group_end(group_);
    }
  }

  template <class F>
  void spawn(F &&f) {
    if (pool_ == nullptr) {
      f();
      return;
    }
    using Call = std::decay_t<F>;
    if constexpr (exec_detail::kFitsInline<Call>) {
      exec_detail::InlineTask task;
      ::new (static_cast<void *>(task.bytes)) Call(std::forward<F>(f));
      task.call = [](const void *bytes) { (*static_cast<const Call *>(bytes))(); };
      pool_->group_spawn_inline(group_, task);
    } else {
      pool_->group_spawn(group_, new exec_detail::TaskOf<Call>(std::forward<F>(f)));
    }
  }
  void sync() {
    if (pool_ != nullptr) {
      pool_->group_wait(group_);
    }
  }

 private:
  const exec_detail::Pool *pool_;
  alignas(std::max_align_t) unsigned char group_[exec_detail::kGroupBytes];
};

// ---------------------------------------------------------------------------
// Entering a pool (the parallel layer).

// Runs body(exec) with the Exec of `workers` (>= 1) workers, the pool entered
// once for the whole body: for more than one worker a pool of exactly that
// many threads as run_with_workers; for one, the serial Exec on the calling
// thread, no pool entered and no thread started (so body must not spawn on
// Exec::current(): serial work goes through the Exec it is given).
void with_exec(int workers, FunctionRef<void(const Exec &)> body);

// Runs body() on a pool of exactly `workers` >= 1 threads (the calling thread
// among them, more than the hardware has allowed); returns when body and all
// it spawned have finished. The pool is this call's own: pools running at the
// same time on other threads neither cap its size nor share its workers. One
// worker is the calling thread alone. While it runs, exit from any worker
// flushes the standard streams and ends the process with its status (the
// scheduler's teardown cannot run on a worker).
void run_with_workers(int workers, FunctionRef<void()> body);

// body() on a pool of `workers` threads as above, or for one worker on an
// arena of one slot, the calling thread's, so that whatever body spawns runs
// there too (not on the scheduler's default pool); an exit there is a plain
// one.
void on_workers(int workers, FunctionRef<void()> body);

// The same on the pool the calling thread runs in: range_length(n) is
// Exec::current().range_length(n), and so on.
LONG range_length(LONG n);
LONG range_length(LONG n, LONG shortest);
template <class Block>
void for_ranges(LONG n, LONG length, Block &&block) {
  Exec::current().for_ranges(n, length, block);
}
template <class Block>
void for_ranges(LONG n, Block &&block) {
  Exec::current().for_ranges(n, block);
}
template <class Block>
void for_blocks(LONG n, Block &&block) {
  Exec::current().for_blocks(n, block);
}
template <class First, class Second>
void run_both(First &&first, Second &&second) {
  Exec::current().run_both(first, second);
}

// ---------------------------------------------------------------------------
// The task runtime of a program: main takes the runtime's options out of the
// command line, runs its top routine on the pool, and ends the runtime:
//
//   Runtime *rt = runtime_initialise(&argc, argv);
//   runtime_start(rt, par_main, argc, argv);
//   runtime_terminate(rt);
//
// The runtime's option is --workers=N (or --workers N), N >= 1; without it
// the pool has default_worker_count() workers.

// The worker pool: opaque, made by runtime_initialise.
struct Runtime;

// What the runtime's options ask for.
struct RuntimeOptions {
  int workers = 0;    // the requested worker count; 0 when the option is absent
  std::string error;  // empty when the options are valid, else the line to print
};

// Takes --workers=N and --workers N out of argv[1 … *argc − 1], moving the
// other arguments down in order, and lowers *argc (argv[*argc] stays null).
// A missing, zero, negative, non-numeric or out-of-range N (above
// max_workers) sets error, whose line states the range. The last occurrence
// of the option wins.
RuntimeOptions take_runtime_options(int *argc, char **argv, int max_workers = INT_MAX);

// Takes the runtime's options out (take_runtime_options) and starts the
// pool. A bad option or a pool that cannot start prints one line on standard
// output and exits with status 1: the result is never null.
Runtime *runtime_initialise(int *argc, char **argv);

// The number of workers of the pool.
int runtime_workers(const Runtime *rt);

// The worker count when the caller names none: the processors of the calling
// thread's affinity mask (taskset, cpusets), fewer when the cgroup's CPU
// quota (containers, batch schedulers; read at the first call) allows fewer;
// from 1 to 1024.
int default_worker_count();

// Runs routine(argc, argv) on the pool (the calling thread joins it) and
// returns its result once it and all it spawned have finished. Any worker may
// end the process with exit meanwhile, as in run_with_workers.
int runtime_start(Runtime *rt, int (*routine)(int, char **), int argc, char **argv);

// Shuts the worker pool down and releases rt.
void runtime_terminate(Runtime *rt);

}  // namespace graeffe
