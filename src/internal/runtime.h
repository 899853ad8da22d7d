// The task runtime's internals: the guard that makes exit from a worker
// safe, the process-wide worker limit, and the cgroup CPU quota.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "graeffe/classic/exec.h"

namespace graeffe::runtime_detail {

// Marks a pool as running for its lifetime. While any pool runs, a call of
// exit from any thread flushes the standard streams and ends the process at
// once with its status: the scheduler's own teardown, which exit would
// otherwise start, cannot run on one of its worker threads.
class RunningPool {
 public:
  RunningPool();
  ~RunningPool();
  RunningPool(const RunningPool &) = delete;
  RunningPool &operator=(const RunningPool &) = delete;
  // The number of pools running now (in any thread), and started so far in
  // the process (run_with_workers, with_exec and runtime_start each start
  // one).
  static int running();
  static long long started();
};

// Counts a pool of `workers` threads (the calling thread among them) into
// the scheduler's process-wide limit on worker threads, shared by all pools,
// for its lifetime. By default that limit is one less than the scheduler's
// hardware threads; while the pools running at once need more workers than
// that, it is raised to their total, so that no pool gets fewer workers than
// its size because others run (or than a size above the hardware's), and
// put back as they end. Pools take workers only as their own size allows, so
// the process never has more workers than the larger of the two. A limit the
// program sets itself still applies, and so does the scheduler's ceiling,
// fixed when it starts: max(256, 4 × its hardware threads) workers in all,
// unless a larger limit was in force then.
class PoolWorkers {
 public:
  explicit PoolWorkers(int workers);
  ~PoolWorkers();
  PoolWorkers(const PoolWorkers &) = delete;
  PoolWorkers &operator=(const PoolWorkers &) = delete;

 private:
  int workers_;
};

// The text of the file at an absolute path, or nullopt when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::string &path)>;
// The ReadFile of this system's files.
std::optional<std::string> read_file_text(const std::string &path);

// The CPU quota of this process's cgroups, in whole processors (a quota
// of q microseconds per period of P is ceil(q / P) processors; the smallest
// over the cgroups and their ancestors), from the files read_file gives for
// /proc/self/cgroup and the cgroup trees at /sys/fs/cgroup (cgroup v2:
// cpu.max, also under unified/; v1: cpu.cfs_quota_us over cpu.cfs_period_us,
// under cpu, cpu,cpuacct or cpuacct,cpu). 0 when no quota is set or none can
// be read; any text is taken.
int cgroup_cpu_limit(const ReadFile &read_file);

}  // namespace graeffe::runtime_detail
