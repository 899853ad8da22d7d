// The task runtime: a pool of worker threads that distributes fork–join work
// by stealing. The pool is an arena of the chosen size; a process-wide limit of
// the same size keeps the scheduler from adding threads beyond it.
//
// The library ends the process on a fatal condition with exit(1), and may do
// so from any worker. A plain exit on a worker thread would run the
// scheduler's teardown there, which crashes; so while a pool runs, exit
// handlers of the runtime end the process directly (streams flushed, status
// kept).
#include <oneapi/tbb/info.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "graeffe/parallel.h"

namespace graeffe {

struct Runtime {
  explicit Runtime(int n)
      : workers(n),
        limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(n)),
        arena(n) {
    arena.initialize();
  }
  int workers;
  tbb::global_control limit;
  tbb::task_arena arena;
};

namespace {

constexpr const char kOption[] = "--workers";
constexpr std::size_t kOptionLength = sizeof kOption - 1;

// The worker count written in text: decimal digits only, value 1 … max.
// Returns 0 for anything else.
int parse_worker_count(const char *text, int max) {
  if (*text == '\0') {
    return 0;
  }
  long long value = 0;
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return 0;
    }
    value = value * 10 + (*c - '0');
    if (value > max) {
      return 0;
    }
  }
  return static_cast<int>(value);
}

// The line printed for a bad or missing count.
std::string bad_count_line(const char *text, int max) {
  if (*text == '\0') {
    return std::string("--workers needs a worker count: --workers=N or --workers N, ") +
           (max == INT_MAX ? "N >= 1" : "N from 1 to " + std::to_string(max));
  }
  return std::string("bad worker count '") + text + "': --workers takes an integer from 1 to " +
         std::to_string(max);
}

// The number of pools running now. Changed by each thread that starts a
// pool (several may at once), before its first task and after its last, so
// every task sees it > 0; read by the exit handlers on any thread.
std::atomic<int> running_pools{0};

// Exit handlers (they receive the status). exit calls the latest registered
// first, once per handler: the first thread to exit while a pool runs ends
// the process in end_now; a second thread exiting meanwhile gets the next
// handler and waits there until the process is gone.
void end_now(int status, void *) {
  if (running_pools > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
}
void hold_second_exit(int, void *) {
  while (running_pools > 0) {
    ::pause();
  }
}

}  // namespace

namespace runtime_detail {

RunningPool::RunningPool() {
  static const bool installed = [] {
    return ::on_exit(hold_second_exit, nullptr) == 0 && ::on_exit(end_now, nullptr) == 0;
  }();
  if (!installed) {
    std::puts("cannot start the task runtime: no exit handler");
    std::exit(1);
  }
  ++running_pools;
}

RunningPool::~RunningPool() { --running_pools; }

int RunningPool::running() { return running_pools; }

}  // namespace runtime_detail

RuntimeOptions take_runtime_options(int *argc, char **argv, int max_workers) {
  RuntimeOptions options;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char *arg = argv[i];
    const char *value;
    if (std::strcmp(arg, kOption) == 0) {
      // The count is the next argument; a missing one is an empty count.
      value = i + 1 < *argc ? argv[++i] : "";
    } else if (std::strncmp(arg, kOption, kOptionLength) == 0 && arg[kOptionLength] == '=') {
      value = arg + kOptionLength + 1;
    } else {
      argv[kept++] = argv[i];
      continue;
    }
    const int workers = parse_worker_count(value, max_workers);
    if (workers == 0) {
      if (options.error.empty()) {
        options.error = bad_count_line(value, max_workers);
      }
    } else {
      options.workers = workers;
    }
  }
  if (*argc > 0) {
    argv[kept] = nullptr;
    *argc = kept;
  }
  return options;
}

Runtime *runtime_initialise(int *argc, char **argv) {
  const RuntimeOptions options = take_runtime_options(argc, argv);
  if (!options.error.empty()) {
    std::puts(options.error.c_str());
    std::exit(1);
  }
  const int workers = options.workers > 0 ? options.workers : tbb::info::default_concurrency();
  try {
    return new Runtime(workers);
  } catch (const std::exception &e) {
    std::printf("cannot start the task runtime with %d workers: %s\n", workers, e.what());
    std::exit(1);
  }
}

int runtime_workers(const Runtime *rt) { return rt->workers; }

LONG range_length(LONG n, LONG shortest) {
  const LONG pieces = LONG{tbb::this_task_arena::max_concurrency()} * kRangesPerWorker;
  return std::max((n + pieces - 1) / pieces, shortest);
}

LONG range_length(LONG n) { return range_length(n, kParMinRange); }

int runtime_start(Runtime *rt, int (*routine)(int, char **), int argc, char **argv) {
  int result = 0;
  const runtime_detail::RunningPool running;
  rt->arena.execute([&] { result = routine(argc, argv); });
  return result;
}

void runtime_terminate(Runtime *rt) {
  rt->arena.terminate();
  delete rt;
}

}  // namespace graeffe
