// The task runtime: a pool of worker threads that distributes fork–join work
// by stealing. The pool is an arena of the chosen size, which takes no more
// workers than that from the scheduler; the scheduler's process-wide limit
// is raised while the pools running at once need it (PoolWorkers). An Exec
// of a pool reaches the scheduler through ArenaPool, which spawns into the
// arena the calling thread runs in.
//
// The library ends the process on a fatal condition with exit(1), and may do
// so from any worker. A plain exit on a worker thread would run the
// scheduler's teardown there, which crashes; so while a pool runs, exit
// handlers of the runtime end the process directly (streams flushed, status
// kept).
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graeffe/classic/exec.h"
#include "graeffe/find_roots.h"
#include "internal/runtime.h"

namespace graeffe {

struct Runtime {
  explicit Runtime(int n) : workers(n), counted(n), arena(n) { arena.initialize(); }
  int workers;
  runtime_detail::PoolWorkers counted;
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
std::atomic<long long> started_pools{0};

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

// The first `count` whitespace-separated words of a text.
std::vector<std::string> first_words(const std::string &text, std::size_t count) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string word;
  while (words.size() < count && in >> word) {
    words.push_back(word);
  }
  return words;
}

// The processors a quota of `quota` microseconds per `period` allows,
// rounded up; 0 for no quota ("max", −1) or text that is not a quota.
long long quota_processors(const std::string &quota, const std::string &period) {
  const auto positive = [](const std::string &text) -> long long {
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return 0;
    }
    return std::stoll(text);
  };
  const long long q = positive(quota), P = positive(period);
  return q > 0 && P > 0 ? (q + P - 1) / P : 0;
}

// The quota, in processors, of the cgroup directory `dir` (0 when none).
long long directory_quota(const runtime_detail::ReadFile &read_file, const std::string &dir,
                          bool version2) {
  const auto words = [&](const char *name, std::size_t count) {
    const std::optional<std::string> text = read_file(dir + name);
    return text ? first_words(*text, count) : std::vector<std::string>{};
  };
  if (version2) {
    const std::vector<std::string> max = words("/cpu.max", 2);  // "quota period" or "max period"
    return max.size() == 2 ? quota_processors(max[0], max[1]) : 0;
  }
  const std::vector<std::string> quota = words("/cpu.cfs_quota_us", 1);
  const std::vector<std::string> period = words("/cpu.cfs_period_us", 1);
  return quota.size() == 1 && period.size() == 1 ? quota_processors(quota[0], period[0]) : 0;
}

// The smaller of two quotas, 0 standing for none.
long long tighter(long long a, long long b) { return a == 0 || (b != 0 && b < a) ? b : a; }

// The smallest quota, in processors, set in the cgroup `path` of the tree at
// `tree` or in one of its ancestors (0 when none is). A path that is not in
// the tree (a cgroup namespace shows the container's own cgroup as the
// tree's top) still finds the quotas of the directories above it that are.
long long tree_quota(const runtime_detail::ReadFile &read_file, const std::string &tree,
                     std::string path, bool version2) {
  long long least = directory_quota(read_file, tree, version2);
  for (std::size_t cut; (cut = path.find_last_of('/')) != std::string::npos; path.erase(cut)) {
    if (cut + 1 < path.size()) {  // a component after the slash
      least = tighter(least, directory_quota(read_file, tree + path, version2));
    }
  }
  return least;
}

// The processors of the calling thread's affinity mask (0 when it cannot be
// read), with a mask as large as the kernel's.
int affinity_processors() {
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t *set = CPU_ALLOC(static_cast<unsigned>(size));
    if (set == nullptr) {
      return 0;
    }
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<unsigned>(size));
    const int status = sched_getaffinity(0, bytes, set);
    const int count = status == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (status == 0 || errno != EINVAL) {
      return count;
    }
  }
  return 0;
}

}  // namespace

namespace runtime_detail {

namespace {

// The workers (beyond their calling threads) of the pools running now, and
// the limit that lets each have them all when the scheduler's default would
// not.
class PoolDemand {
 public:
  // Adds `workers` (negative: takes them away). Adding throws, changing
  // nothing, when the new limit cannot be made; taking away never throws
  // (the higher limit then stays until the next change).
  void change(long long workers) {
    const std::lock_guard<std::mutex> hold(lock_);
    const long long demand = demand_ + workers;
    const long long needed = demand + 1;  // the limit counts a calling thread
    const long long limit = needed > tbb::info::default_concurrency() ? needed : 0;
    if (limit != limit_) {
      try {
        // The new limit is made before the old is dropped: the scheduler
        // applies the smaller of the two meanwhile, never more than either.
        std::unique_ptr<tbb::global_control> next;
        if (limit > 0) {
          next = std::make_unique<tbb::global_control>(
              tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(limit));
        }
        control_ = std::move(next);
        limit_ = limit;
      } catch (...) {
        if (workers > 0) {
          throw;
        }
      }
    }
    demand_ = demand;
  }

 private:
  std::mutex lock_;
  long long demand_ = 0;
  long long limit_ = 0;  // 0: the scheduler's default, no control
  std::unique_ptr<tbb::global_control> control_;
};

// Never destroyed: a pool may end on another thread while the process exits.
PoolDemand &pool_demand() {
  static PoolDemand *const demand = new PoolDemand;
  return *demand;
}

}  // namespace

PoolWorkers::PoolWorkers(int workers) : workers_(workers) {
  if (workers_ > 1) {
    pool_demand().change(workers_ - 1);
  }
}

PoolWorkers::~PoolWorkers() {
  if (workers_ > 1) {
    pool_demand().change(-(workers_ - 1));
  }
}

std::optional<std::string> read_file_text(const std::string &path) {
  std::ifstream in(path);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int cgroup_cpu_limit(const ReadFile &read_file) {
  const std::optional<std::string> cgroups = read_file("/proc/self/cgroup");
  if (!cgroups) {
    return 0;
  }
  std::istringstream in(*cgroups);
  long long least = 0;
  // Lines "id:controllers:path": id 0 with no controllers is the v2
  // hierarchy; a v1 line lists its controllers, separated by commas.
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      for (const char *tree : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
        least = tighter(least, tree_quota(read_file, tree, path, true));
      }
    } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
      for (const char *tree : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct",
                               "/sys/fs/cgroup/cpuacct,cpu"}) {
        least = tighter(least, tree_quota(read_file, tree, path, false));
      }
    }
  }
  return static_cast<int>(std::min<long long>(least, INT_MAX));
}

RunningPool::RunningPool() {
  static const bool installed = [] {
    return ::on_exit(hold_second_exit, nullptr) == 0 && ::on_exit(end_now, nullptr) == 0;
  }();
  if (!installed) {
    std::puts("cannot start the task runtime: no exit handler");
    std::exit(1);
  }
  ++running_pools;
  ++started_pools;
}

RunningPool::~RunningPool() { --running_pools; }

int RunningPool::running() { return running_pools; }

long long RunningPool::started() { return started_pools; }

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
  const int workers = options.workers > 0 ? options.workers : default_worker_count();
  try {
    return new Runtime(workers);
  } catch (const std::exception &e) {
    std::printf("cannot start the task runtime with %d workers: %s\n", workers, e.what());
    std::exit(1);
  }
}

int runtime_workers(const Runtime *rt) { return rt->workers; }

int default_worker_count() {
  int processors = affinity_processors();
  if (processors <= 0) {
    processors = static_cast<int>(std::thread::hardware_concurrency());
  }
  // Read once: a dozen small files, 40 µs, against a microsecond for the
  // mask; quotas are set when a container or job starts.
  static const int quota = runtime_detail::cgroup_cpu_limit(runtime_detail::read_file_text);
  if (quota > 0) {
    processors = std::min(processors, quota);
  }
  return std::clamp(processors, 1, kFindRootsMaxWorkers);
}

namespace {

static_assert(sizeof(tbb::task_group) <= exec_detail::kGroupBytes &&
              alignof(tbb::task_group) <= alignof(std::max_align_t));

tbb::task_group &group_at(void *group) { return *static_cast<tbb::task_group *>(group); }

// The pool of the arena the calling thread runs in: every spawn goes to the
// current arena, whose workers steal it.
class ArenaPool final : public exec_detail::Pool {
 public:
  void group_start(void *group) const override { ::new (group) tbb::task_group; }
  void group_spawn(void *group, exec_detail::Task *task) const override {
    std::unique_ptr<exec_detail::Task> owned(task);
    group_at(group).run([owned = std::move(owned)] { owned->run(); });
  }
  void group_spawn_inline(void *group, const exec_detail::InlineTask &task) const override {
    group_at(group).run([task] { task.call(task.bytes); });
  }
  void group_wait(void *group) const override { group_at(group).wait(); }
  void group_end(void *group) const noexcept override {
    try {
      group_at(group).wait();
    } catch (...) {
    }
    group_at(group).~task_group();
  }
  void for_ranges(LONG n, LONG length, FunctionRef<void(LONG, LONG)> block) const override {
    tbb::task_group tasks;
    LONG o = 0;
    try {
      for (; n - o > length; o += length) {
        tasks.run([=] { block(o, length); });
      }
      block(o, n - o);
    } catch (...) {
      wait_dropping(tasks);
      throw;
    }
    tasks.wait();
  }
  void run_both(FunctionRef<void()> first, FunctionRef<void()> second) const override {
    tbb::task_group tasks;
    try {
      tasks.run([=] { first(); });
      second();
    } catch (...) {
      wait_dropping(tasks);
      throw;
    }
    tasks.wait();
  }
  void each_part(LONG count, FunctionRef<void(LONG)> part) const override {
    tbb::task_group tasks;
    try {
      for (LONG i = 0; i + 1 < count; i++) {
        tasks.run([=] { part(i); });
      }
      part(count - 1);
    } catch (...) {
      wait_dropping(tasks);
      throw;
    }
    tasks.wait();
  }

  void each_isolated(LONG count, FunctionRef<void(LONG)> part) const override {
    tbb::parallel_for(tbb::blocked_range<LONG>(0, count), [&](const tbb::blocked_range<LONG> &r) {
      for (LONG i = r.begin(); i != r.end(); i++) {
        tbb::this_task_arena::isolate([&] { part(i); });
      }
    });
  }

 private:
  // The spawned calls use the caller's data: an exception on its way out
  // waits for them first, their own exceptions dropped.
  static void wait_dropping(tbb::task_group &tasks) noexcept {
    try {
      tasks.wait();
    } catch (...) {
    }
  }
};

const ArenaPool the_arena_pool;

}  // namespace

const exec_detail::Pool &exec_detail::arena_pool() { return the_arena_pool; }

Exec Exec::current() { return Exec(&the_arena_pool, tbb::this_task_arena::max_concurrency()); }

LONG range_length(LONG n, LONG shortest) { return Exec::current().range_length(n, shortest); }

LONG range_length(LONG n) { return range_length(n, kParMinRange); }

void run_with_workers(int workers, FunctionRef<void()> body) {
  const runtime_detail::PoolWorkers counted(workers);
  tbb::task_arena arena(workers);
  runtime_detail::RunningPool running;
  arena.execute(body);
}

void on_workers(int workers, FunctionRef<void()> body) {
  if (workers > 1) {
    run_with_workers(workers, body);
  } else {
    tbb::task_arena alone(1);
    alone.execute(body);
  }
}

void with_exec(int workers, FunctionRef<void(const Exec &)> body) {
  if (workers > 1) {
    run_with_workers(workers, [&] { body(Exec::current()); });
  } else {
    body(Exec::serial());
  }
}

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
