// The parallel layer: the runtime's option parsing and start, and every
// parallel routine against its serial twin, word for word, just below and
// just above its cut-off, with one worker and with several.
#include "graeffe/classic/parallel.h"

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_arena.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <map>
#include <optional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "graeffe/classic/classical.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
#include "internal/runtime.h"
#include "pool_util.h"
#include "test_util.h"

namespace graeffe {
namespace {

using testing::kP;
using testing::random_vector;
using testing::thread_count;
using Vec = std::vector<LONG>;

// A prime with 2^17 but not 2^18 dividing p − 1: transforms of 131072
// points exist, those of 262144 (the first parallel size) do not.
constexpr LONG kPrime17 = 9 * (LONG{1} << 17) + 1;

// Death tests start the program afresh: a forked child would inherit a
// scheduler without its worker threads.
class ParallelDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// One worker, a few, and one per core of a large machine (more than a small
// one has), so that the pieces really interleave and split as finely as they
// will.
constexpr int kWorkerCounts[] = {1, 2, 4, 15};

// Runs check() once on a pool of each size in kWorkerCounts.
template <class Check>
void for_each_worker_count(Check check) {
  for (const int workers : kWorkerCounts) {
    SCOPED_TRACE("workers=" + std::to_string(workers));
    run_with_workers(workers, check);
  }
}

// ---------------------------------------------------------------------------
// Runtime.

// An argument vector the parser may rearrange, with the null at argv[argc].
struct Args {
  explicit Args(std::vector<std::string> words) : text(std::move(words)) {
    for (auto &w : text) ptrs.push_back(w.data());
    ptrs.push_back(nullptr);
    argc = static_cast<int>(text.size());
  }
  std::vector<std::string> remaining() const {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) out.emplace_back(ptrs[i]);
    EXPECT_EQ(ptrs[argc], nullptr);
    return out;
  }
  std::vector<std::string> text;
  std::vector<char *> ptrs;
  int argc;
};

TEST(RuntimeOptions, TakesTheWorkerCountOut) {
  struct Case {
    std::vector<std::string> args;
    int workers;
    std::vector<std::string> remaining;
  };
  const Case cases[] = {
      {{"prog"}, 0, {"prog"}},
      {{"prog", "5", "abc", "7"}, 0, {"prog", "5", "abc", "7"}},
      {{"prog", "--workers=4"}, 4, {"prog"}},
      {{"prog", "--workers=4", "100"}, 4, {"prog", "100"}},
      {{"prog", "--workers", "3", "100"}, 3, {"prog", "100"}},
      {{"prog", "100", "--workers=2", "x"}, 2, {"prog", "100", "x"}},
      {{"prog", "--workers=2", "--workers", "6"}, 6, {"prog"}},
      {{"prog", "--workersx=2"}, 0, {"prog", "--workersx=2"}},
  };
  for (const Case &c : cases) {
    Args a(c.args);
    const RuntimeOptions options = take_runtime_options(&a.argc, a.ptrs.data());
    EXPECT_EQ(options.error, "") << c.args.back();
    EXPECT_EQ(options.workers, c.workers) << c.args.back();
    EXPECT_EQ(a.remaining(), c.remaining) << c.args.back();
  }
}

TEST(RuntimeOptions, RejectsBadCounts) {
  const std::vector<std::vector<std::string>> cases = {
      {"prog", "--workers"},          {"prog", "--workers="},       {"prog", "--workers=0"},
      {"prog", "--workers=-2"},       {"prog", "--workers", "-2"},  {"prog", "--workers=abc"},
      {"prog", "--workers=3x"},       {"prog", "--workers=+3"},     {"prog", "--workers= 3"},
      {"prog", "--workers=99999999999"}, {"prog", "--workers", "0", "7"},
  };
  for (const auto &args : cases) {
    Args a(args);
    const RuntimeOptions options = take_runtime_options(&a.argc, a.ptrs.data());
    EXPECT_NE(options.error, "") << args.back();
    EXPECT_NE(options.error.find("--workers"), std::string::npos) << options.error;
  }
}

TEST_F(ParallelDeathTest, BadWorkerCountsStopTheProgram) {
  {
    Args a({"prog", "--workers=0"});
    EXPECT_FAILS_WITH_LINE(runtime_initialise(&a.argc, a.ptrs.data()),
                           "bad worker count '0': --workers takes an integer from 1 to");
  }
  {
    Args a({"prog", "--workers"});
    EXPECT_FAILS_WITH_LINE(runtime_initialise(&a.argc, a.ptrs.data()),
                           "--workers needs a worker count");
  }
  {
    Args a({"prog", "--workers", "abc"});
    EXPECT_FAILS_WITH_LINE(runtime_initialise(&a.argc, a.ptrs.data()), "bad worker count 'abc'");
  }
}

// The routine started on the pool sees only the program's arguments and runs
// inside a pool of the requested size.
int report_pool(int argc, char **argv) {
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "42");
  return 100 + tbb::this_task_arena::max_concurrency();
}

TEST_F(ParallelDeathTest, AWorkerMayEndTheProcess) {
  EXPECT_FAILS_WITH_LINE(run_with_workers(4,
                                          [] {
                                            TaskGroup tasks;
                                            for (int i = 0; i < 8; ++i) {
                                              tasks.spawn([] {
                                                std::puts("stopped by a worker");
                                                std::exit(1);
                                              });
                                            }
                                            tasks.sync();
                                          }),
                         "stopped by a worker");
}

TEST(Runtime, StartRunsTheRoutineOnThePool) {
  Args a({"prog", "--workers=3", "42"});
  Runtime *rt = runtime_initialise(&a.argc, a.ptrs.data());
  EXPECT_EQ(runtime_workers(rt), 3);
  EXPECT_EQ(runtime_start(rt, report_pool, a.argc, a.ptrs.data()), 103);
  runtime_terminate(rt);

  Args b({"prog", "42"});
  rt = runtime_initialise(&b.argc, b.ptrs.data());
  EXPECT_EQ(runtime_workers(rt), default_worker_count());
  EXPECT_EQ(runtime_start(rt, report_pool, b.argc, b.ptrs.data()), 100 + default_worker_count());
  runtime_terminate(rt);
}

// Pools started at the same time on different threads each get every worker
// they ask for, sizes above the hardware's included, and the scheduler prints
// nothing: the size of one pool is no limit on another.
TEST(Runtime, ConcurrentPoolsEachHaveTheirOwnSize) {
  const int hardware = tbb::info::default_concurrency();
  const std::pair<int, int> sizes[] = {{2, 6}, {1, 4}, {hardware, 3}, {hardware + 2, 2}};
  for (const auto &[first, second] : sizes) {
    SCOPED_TRACE(std::to_string(first) + " and " + std::to_string(second) + " workers");
    ::testing::internal::CaptureStderr();
    // Each pool holds all its threads until both have all theirs.
    std::atomic<int> pools_full{0};
    const auto observe = [&](int workers) {
      return testing::threads_at_once(
          workers, [&] { ++pools_full; }, [&] { return pools_full < 2; });
    };
    int in_first = 0, in_second = 0;
    std::thread other([&] { run_with_workers(second, [&] { in_second = observe(second); }); });
    run_with_workers(first, [&] { in_first = observe(first); });
    other.join();
    EXPECT_EQ(in_first, first);
    EXPECT_EQ(in_second, second);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// A pool of one worker is the calling thread alone: tasks spawned on it run
// there, and no thread is started.
TEST(Runtime, OneWorkerStartsNoThread) {
  const int before = thread_count();
  std::atomic<int> ran{0};
  const auto spawn_tasks = [&] {
    TaskGroup tasks;
    for (int i = 0; i < 64; ++i) {
      tasks.spawn([&, caller = std::this_thread::get_id()] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++ran;
      });
    }
    tasks.sync();
  };
  run_with_workers(1, spawn_tasks);
  on_workers(1, spawn_tasks);
  EXPECT_EQ(ran, 128);
  EXPECT_EQ(thread_count(), before);
}

// The processors of the calling thread's affinity mask, in order.
std::vector<int> allowed_processors() {
  cpu_set_t set;
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  return cpus;
}

// The default worker count is the number of processors the process may run
// on (as taskset sets them), lowered to a CPU quota where the cgroup has one;
// a program's pool without --workers has that size.
TEST(Runtime, DefaultWorkersFollowTheAffinityMask) {
  const std::vector<int> cpus = allowed_processors();
  cpu_set_t all;
  CPU_ZERO(&all);
  for (const int c : cpus) CPU_SET(c, &all);
  const int quota = runtime_detail::cgroup_cpu_limit(runtime_detail::read_file_text);
  const auto expected = [quota](int processors) {
    return quota > 0 ? std::min(processors, quota) : processors;
  };
  EXPECT_EQ(default_worker_count(), expected(static_cast<int>(cpus.size())));
  for (const std::size_t k : {std::size_t{1}, std::size_t{2}, cpus.size() - 1}) {
    if (k < 1 || k > cpus.size()) continue;
    SCOPED_TRACE(std::to_string(k) + " processors");
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < k; ++i) CPU_SET(cpus[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(default_worker_count(), expected(static_cast<int>(k)));
    Args a({"prog"});
    Runtime *rt = runtime_initialise(&a.argc, a.ptrs.data());
    EXPECT_EQ(runtime_workers(rt), expected(static_cast<int>(k)));
    runtime_terminate(rt);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  }
}

// The CPU quota read from cgroup files as the kernel shows them: v2 and v1,
// quotas on the cgroup or an ancestor (the smallest wins, rounded up to whole
// processors), a cgroup namespace whose path is missing from the tree, no
// quota at all, and text that is not a quota.
TEST(Runtime, CgroupQuotaIsReadFromV1AndV2Files) {
  using Files = std::map<std::string, std::string>;
  const std::string v2 = "/sys/fs/cgroup", v1 = "/sys/fs/cgroup/cpu,cpuacct";
  const struct {
    const char *name;
    Files files;
    int processors;
  } cases[] = {
      {"v2 quota on the cgroup",
       {{"/proc/self/cgroup", "0::/batch/job7\n"},
        {v2 + "/batch/cpu.max", "max 100000\n"},
        {v2 + "/batch/job7/cpu.max", "250000 100000\n"}},
       3},
      {"v2 smaller quota on an ancestor",
       {{"/proc/self/cgroup", "0::/batch/job7\n"},
        {v2 + "/cpu.max", "max 100000\n"},
        {v2 + "/batch/cpu.max", "150000 100000\n"},
        {v2 + "/batch/job7/cpu.max", "max 100000\n"}},
       2},
      {"v2 under unified/, a fraction of a processor",
       {{"/proc/self/cgroup", "0::/a\n"}, {v2 + "/unified/a/cpu.max", "50000 100000\n"}},
       1},
      {"v2 no quota", {{"/proc/self/cgroup", "0::/\n"}, {v2 + "/cpu.max", "max 100000\n"}}, 0},
      {"v1 under a namespace",
       {{"/proc/self/cgroup", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n0::/\n"},
        {v1 + "/cpu.cfs_quota_us", "400000\n"},
        {v1 + "/cpu.cfs_period_us", "100000\n"}},
       4},
      {"v1 no quota",
       {{"/proc/self/cgroup", "4:cpu,cpuacct:/\n"},
        {v1 + "/cpu.cfs_quota_us", "-1\n"},
        {v1 + "/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 quota of another controller's line",
       {{"/proc/self/cgroup", "7:cpuset:/a\n"},
        {"/sys/fs/cgroup/cpuset/a/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuset/a/cpu.cfs_period_us", "100000\n"}},
       0},
      {"not quotas",
       {{"/proc/self/cgroup", "0::/a\nno colons\n0::relative\n"},
        {v2 + "/a/cpu.max", "12x 100000\n"},
        {v2 + "/cpu.max", "100000 0\n"}},
       0},
      {"no cgroup file", {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const runtime_detail::ReadFile read = [&](const std::string &path) -> std::optional<std::string> {
      const auto file = c.files.find(path);
      return file == c.files.end() ? std::nullopt : std::optional<std::string>(file->second);
    };
    EXPECT_EQ(runtime_detail::cgroup_cpu_limit(read), c.processors);
  }
}

// The count of running pools, which the exit handlers read from any thread,
// stays exact when many threads start and end pools at once.
TEST(Runtime, PoolCountStaysExactUnderConcurrentStarts) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200000; ++i) {
        const runtime_detail::RunningPool running;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(runtime_detail::RunningPool::running(), 0);
}

// An exception thrown in spawned work reaches the caller of the pool once
// every task has finished: a failed allocation on a worker (the blocks of the
// others freed as they end), and exceptions on both sides of run_both, where
// the caller's own one goes on.
TEST(Runtime, ExceptionsInTasksReachTheCaller) {
  const AllocationFailureThrows throwing;
  for (const LONG failing : {0, 7, 20}) {
    SCOPED_TRACE(failing);
    failallocationafter(failing);
    const auto allocating_tasks = [] {
      TaskGroup tasks;
      for (int i = 0; i < 16; ++i) {
        tasks.spawn([] {
          const WorkArray a(1000), b(1000);
          VECFILL64s(a, 1000, 1);
          VECCOPY64s(a, b, 1000);
        });
      }
      tasks.sync();
    };
    EXPECT_THROW(run_with_workers(4, allocating_tasks), std::bad_alloc);
    failallocationafter(-1);
  }
  for (const int workers : kWorkerCounts) {
    SCOPED_TRACE(workers);
    const auto both_throw = [] {
      run_both(
          [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            throw std::bad_alloc();
          },
          [] { throw std::length_error("the caller's side"); });
    };
    EXPECT_THROW(run_with_workers(workers, both_throw), std::length_error);
  }
}

// ---------------------------------------------------------------------------
// Transforms and vector kernels.

// Random data and the forward table of size n over kP.
struct TransformCase {
  explicit TransformCase(LONG n) : n(n), data(random_vector(n, kP, n)), table(n) {
    MakeW64(n, getomega64s(kP, n), table.data(), kP);
  }
  LONG n;
  Vec data;
  Vec table;
  recint R = recip1(kP);
};

// Both transforms against their serial twins at size n.
void check_transforms(LONG n) {
  SCOPED_TRACE("n=" + std::to_string(n));
  TransformCase c(n);
  Vec forward = c.data, backward = c.data;
  FFT64s1(n, forward.data(), c.table.data(), kP, c.R);
  FFT64s2(n, backward.data(), c.table.data(), kP, c.R);
  for_each_worker_count([&] {
    Vec a = c.data, b = c.data;
    FFT64s1par(n, a.data(), c.table.data(), kP, c.R);
    FFT64s2par(n, b.data(), c.table.data(), kP, c.R);
    EXPECT_TRUE(a == forward);
    EXPECT_TRUE(b == backward);
  });
}

// Serial up to 2^13 points, split from 2^14 on into blocks of at least 2^13
// (a piece of the pool's size: with 2 workers the levels above the blocks
// are an odd number from 2^16 on, so the sweep of one level runs too).
TEST(ParallelTransforms, MatchSerialAroundTheCutoff) {
  for (const LONG n : {1, 2, 4, 1 << 13, 1 << 14, 1 << 15, 1 << 16, 1 << 17, 1 << 18, 1 << 19}) {
    check_transforms(n);
  }
}

TEST(ParallelTransforms, MatchSerialLarge) {
  check_transforms(1 << 20);
  check_transforms(1 << 22);
}

// The table in blocks and levels against MakeW64, around the cut-off and with
// several blocks of powers.
TEST(ParallelTransforms, TablesMatchSerial) {
  for (const LONG n : {LONG{4}, LONG{1} << 17, LONG{1} << 18, LONG{1} << 20}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    const LONG w = getomega64s(kP, n);
    Vec expected(n - 1);
    MakeW64(n, w, expected.data(), kP);
    for_each_worker_count([&] {
      Vec table(n - 1);
      MakeW64par(n, w, table.data(), kP);
      EXPECT_TRUE(table == expected);
    });
  }
}

// A pass over m pairs of the parallel form against the serial pass.
template <class Par, class Ser>
void check_pass(Par par, Ser ser, LONG m, const std::string &expected_output) {
  const recint R = recip1(kP);
  const Vec a = random_vector(m, kP, 1), b = random_vector(m, kP, 2), w = random_vector(m, kP, 3);
  Vec sa = a, sb = b;
  ser(m, sa.data(), sb.data(), w.data(), kP, R);
  for_each_worker_count([&] {
    Vec pa = a, pb = b;
    ::testing::internal::CaptureStdout();
    par(m, pa.data(), pb.data(), w.data(), kP, R);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected_output);
    if (expected_output.empty()) {
      EXPECT_TRUE(pa == sa && pb == sb);
    } else {
      // Only the whole blocks are done; the tail is left untouched.
      const LONG done = m / kParBlock * kParBlock;
      EXPECT_TRUE(std::equal(pa.begin(), pa.begin() + done, sa.begin()));
      EXPECT_TRUE(std::equal(pb.begin(), pb.begin() + done, sb.begin()));
      EXPECT_TRUE(std::equal(pa.begin() + done, pa.end(), a.begin() + done));
      EXPECT_TRUE(std::equal(pb.begin() + done, pb.end(), b.begin() + done));
    }
  });
}

TEST(ParallelPasses, BlocksMatchSerialPass) {
  for (const LONG m : {LONG{1000}, kParBlock, 2 * kParBlock}) {
    SCOPED_TRACE("m=" + std::to_string(m));
    check_pass(FFT64s1workpar, FFTwork1, m, "");
    check_pass(FFT64s2workpar, FFTwork2, m, "");
  }
}

TEST(ParallelPasses, CountNotAMultipleOfTheBlockIsReported) {
  check_pass(FFT64s1workpar, FFTwork1, kParBlock + 1, "FFTSIZE bug\n");
  check_pass(FFT64s2workpar, FFTwork2, kParBlock + 1, "FFTSIZE bug\n");
}

TEST(ParallelKernels, MatchSerialKernels) {
  const recint R = recip1(kP);
  const LONG x = kP - 12345;
  for (const LONG n : {LONG{0}, LONG{5}, kParBlock, kParBlock + 1, 2 * kParBlock}) {
    SCOPED_TRACE("n=" + std::to_string(n));
    const Vec a = random_vector(n, kP, 4), b = random_vector(n, kP, 5);
    Vec scaled = a, zipped = a;
    VECSCAMUL64s(scaled.data(), n, x, R);
    VECZIPMUL64s(zipped.data(), b.data(), n, R);
    for_each_worker_count([&] {
      Vec s = a, z = a;
      VECSCAMUL64spar(s.data(), n, x, R);
      VECZIPMUL64spar(z.data(), b.data(), n, R);
      EXPECT_TRUE(s == scaled);
      EXPECT_TRUE(z == zipped);
    });
  }
}

// polpad64spar against polpad64s: the copy ending inside a block, at a block
// boundary, beyond n (all copied), and nothing copied.
TEST(ParallelKernels, PaddingMatchesSerial) {
  struct Case {
    LONG d, n;
  };
  for (const Case c : {Case{-1, 2 * kParBlock + 3}, Case{5, 9}, Case{kParBlock + 5, 3 * kParBlock + 7},
                       Case{2 * kParBlock - 1, 3 * kParBlock}, Case{kParBlock + 9, 100}}) {
    SCOPED_TRACE("d=" + std::to_string(c.d) + " n=" + std::to_string(c.n));
    const LONG words = std::max(c.n, c.d + 1);
    const Vec S = random_vector(words, kP, 6);
    Vec expected(words, 7);
    polpad64s(c.d, c.n, expected.data(), S.data());
    for_each_worker_count([&] {
      Vec T(words, 7);
      polpad64spar(c.d, c.n, T.data(), S.data());
      EXPECT_TRUE(T == expected);
    });
  }
}

// ---------------------------------------------------------------------------
// Fast arithmetic.

// The degrees of the two operands of a product or a division.
struct Case {
  LONG da, db;
};

// FFTmul64spar against FFTmul64s on random inputs of degrees da, db (B = A
// for a square), with W of exactly mul64spar_scratch words (so that the
// sanitizer build sees any word written beyond them).
void check_fftmul(int da, int db, bool square) {
  SCOPED_TRACE("da=" + std::to_string(da) + " db=" + std::to_string(db));
  const Vec A = random_vector(da + 1, kP, 10), B = square ? A : random_vector(db + 1, kP, 11);
  const LONG *b = square ? A.data() : B.data();
  const LONG n = static_cast<LONG>(std::bit_ceil(static_cast<UINT64>(da + db)));
  Vec W(3 * n), expected(da + db + 1);
  const int degree = FFTmul64s(A.data(), b, expected.data(), da, db, W.data(), kP);
  for_each_worker_count([&] {
    Vec D(da + db + 1), Wp(mul64spar_scratch(da + db));
    EXPECT_EQ(FFTmul64spar(A.data(), b, D.data(), da, db, Wp.data(), kP), degree);
    EXPECT_TRUE(D == expected);
  });
}

TEST(ParallelProducts, FFTmul64sparMatchesSerial) {
  check_fftmul(512, 511, false);        // n = 1024: serial
  check_fftmul(512, 513, false);        // n = 2048: the transforms overlap
  check_fftmul(1024, 1024, false);      // dc = n = 2048: the split case
  check_fftmul(65536, 65535, false);    // n = 131072
  check_fftmul(100000, 100001, false);  // n = 262144, split transforms
  check_fftmul(100000, 100000, true);   // a square: one forward transform
  check_fftmul(131072, 131072, false);  // dc = n = 262144: the split case
  check_fftmul(262144, 0, false);       // the split case of a constant
  Vec A(3, 1);
  EXPECT_EQ(FFTmul64spar(A.data(), A.data(), nullptr, -1, 2, nullptr, kP), -1);
  EXPECT_EQ(FFTmul64spar(A.data(), A.data(), nullptr, 2, -1, nullptr, kP), -1);
}

// Transforms of 2^20 points (two levels per sweep), element-wise pieces in
// several blocks, and the split case with a correction in blocks.
TEST(ParallelProducts, FFTmul64sparMatchesSerialLarge) {
  check_fftmul(300000, 300001, false);
  check_fftmul(524288, 524288, false);
}

TEST(ParallelProducts, FFTpolmul64sparMatchesSerial) {
  // Sums 1023 (serial), 1024 (FFTmul64spar, serial inside: the split case),
  // 1025 (parallel); the same at 131072, where the transforms split; an
  // unbalanced product stays classical.
  for (const Case c : {Case{512, 511}, Case{512, 512}, Case{512, 513}, Case{65536, 65535},
                       Case{65536, 65536}, Case{65536, 65537}, Case{10, 300000}}) {
    SCOPED_TRACE("da=" + std::to_string(c.da) + " db=" + std::to_string(c.db));
    const Vec A = random_vector(c.da + 1, kP, 12), B = random_vector(c.db + 1, kP, 13);
    Vec expected(c.da + c.db + 1);
    const int degree = FFTpolmul64s(A.data(), B.data(), expected.data(), c.da, c.db, kP);
    for_each_worker_count([&] {
      Vec D(c.da + c.db + 1);
      EXPECT_EQ(FFTpolmul64spar(A.data(), B.data(), D.data(), c.da, c.db, kP), degree);
      EXPECT_TRUE(D == expected);
    });
  }
  EXPECT_EQ(FFTpolmul64spar(nullptr, nullptr, nullptr, -1, 5, kP), -1);
}

TEST_F(ParallelDeathTest, ProductSizeNotDividingPMinus1Stops) {
  const Vec A(70001, 1);
  Vec D(140001), W(3 * 262144);
  EXPECT_FAILS_WITH_LINE(
      FFTmul64spar(A.data(), A.data() + 1, D.data(), 70000, 69999, W.data(), kPrime17),
      "omega does not exist: dc=139999  n=262144");
}

// fastLambdapar against fastLambda on n random roots.
void check_tree(LONG n) {
  SCOPED_TRACE("n=" + std::to_string(n));
  const Vec roots = random_vector(n, kP, 14);
  Vec expected(n + 1);
  fastLambda(roots.data(), n, expected.data(), kP);
  for_each_worker_count([&] {
    Vec L(n + 1);
    fastLambdapar(roots.data(), n, L.data(), kP);
    EXPECT_TRUE(L == expected);
  });
}

TEST(ParallelTree, MatchesSerialAroundTheCutoff) {
  for (const LONG n : {511, 512, 99999, 100000}) {
    check_tree(n);
  }
}

TEST(ParallelTree, MatchesSerialLarge) { check_tree(262144); }

// changebase3par against changebase3 on a random polynomial of degree d.
void check_shift(LONG d) {
  SCOPED_TRACE("d=" + std::to_string(d));
  const Vec f = random_vector(d + 1, kP, 15);
  const LONG a = 1234567890123LL;
  Vec expected = f;
  changebase3(expected.data(), d, a, kP);
  for_each_worker_count([&] {
    Vec g = f;
    changebase3par(g.data(), d, a, kP);
    EXPECT_TRUE(g == expected);
  });
}

TEST(ParallelShift, MatchesSerialAroundTheCutoff) {
  for (const LONG d : {2999, 3000, 199999, 200000}) {
    check_shift(d);
  }
}

// Many pieces of indices, the last one shorter (600000) or whole (d + 1 =
// 600000 is a whole number of pieces for 1, 2, 4 and 15 workers), where the
// piece count must still match the calls of for_ranges.
TEST(ParallelShift, MatchesSerialLarge) {
  for (const LONG d : {kParBlock - 1, 2 * kParBlock - 1, LONG{599999}, LONG{600000}}) {
    check_shift(d);
  }
}

// Several divisions with remainder, and inversions, at once on different
// data give what the serial routines give one at a time.
TEST(ParallelDivision, ConcurrentCallsMatchSerial) {
  constexpr int kCalls = 4;
  constexpr LONG da = 3000, db = 1200, u = da - db + 1;
  const Vec B = random_vector(db + 1, kP, 16);
  std::vector<Vec> dividends, quotients, inverses;
  for (int i = 0; i < kCalls; ++i) {
    dividends.push_back(random_vector(da + 1, kP, 20 + i));
    Vec q = dividends.back();
    FFTpoldiv64s(q.data(), B.data(), da, db, kP);
    quotients.push_back(q);
    Vec inv(u), W(5 * 2048);
    FFTinv64s(dividends.back().data(), u, inv.data(), W.data(), kP);
    inverses.push_back(inv);
  }
  for_each_worker_count([&] {
    std::vector<Vec> q = dividends, qinp = dividends, inv(kCalls, Vec(u));
    std::vector<Vec> Qs(kCalls, Vec(4 * u)), Ws(kCalls, Vec(12 * 2048)), Is(kCalls, Vec(5 * 2048));
    TaskGroup tasks;
    for (int i = 0; i < kCalls; ++i) {
      tasks.spawn([&, i] { FFTpoldiv64spar(q[i].data(), B.data(), da, db, kP); });
      tasks.spawn([&, i] {
        FFTpoldivinp64spar(qinp[i].data(), B.data(), da, db, Qs[i].data(), Ws[i].data(), kP);
      });
      tasks.spawn([&, i] { FFTinv64spar(dividends[i].data(), u, inv[i].data(), Is[i].data(), kP); });
    }
    tasks.sync();
    EXPECT_TRUE(q == quotients);
    EXPECT_TRUE(qinp == quotients);
    EXPECT_TRUE(inv == inverses);
  });
}

// The division of a random A by a random B (degrees da, db), and the inverse
// of A to the quotient's length, against the serial routines; both sides
// of the transforms' cut-off, a quotient shorter than the divisor and longer.
TEST(ParallelDivision, MatchesSerial) {
  for (const Case c : {Case{3000, 1200}, Case{40000, 25000}, Case{300000, 140000},
                       Case{300000, 200000}}) {
    SCOPED_TRACE("da=" + std::to_string(c.da) + " db=" + std::to_string(c.db));
    const Vec A = random_vector(c.da + 1, kP, 17), B = random_vector(c.db + 1, kP, 18);
    const LONG u = c.da - c.db + 1;
    const LONG N = static_cast<LONG>(std::bit_ceil(static_cast<UINT64>(u)));
    Vec quotient = A, inverse(u), W(5 * N);
    const int remainder = FFTpoldiv64s(quotient.data(), B.data(), c.da, c.db, kP);
    FFTinv64s(A.data(), u, inverse.data(), W.data(), kP);
    for_each_worker_count([&] {
      Vec q = A, inv(u), Wp(5 * N);
      EXPECT_EQ(FFTpoldiv64spar(q.data(), B.data(), c.da, c.db, kP), remainder);
      EXPECT_TRUE(q == quotient);
      FFTinv64spar(A.data(), u, inv.data(), Wp.data(), kP);
      EXPECT_TRUE(inv == inverse);
    });
  }
}

// A series with no inverse at a size where the steps run on the pool: the
// serial twin's line and its zero result.
TEST(ParallelDivision, ZeroConstantTermSaysNoInverse) {
  constexpr LONG n = 20000;
  Vec A = random_vector(n, kP, 19);
  A[0] = 0;
  for_each_worker_count([&] {
    Vec B(n, 9), W(5 * 32768);
    ::testing::internal::CaptureStdout();
    FFTinv64spar(A.data(), n, B.data(), W.data(), kP);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "no inverse\n");
    EXPECT_TRUE(B == Vec(n, 0));
  });
}

// ---------------------------------------------------------------------------
// Graeffe transform and Bluestein evaluation.

// FFTtangGraeffe64spar against FFTtangGraeffe64s: a random monic f of degree
// d with t = f′, k steps.
void check_graeffe(LONG d, int k) {
  SCOPED_TRACE("d=" + std::to_string(d) + " k=" + std::to_string(k));
  Vec f = random_vector(d + 1, kP, 30);
  f[d] = 1;
  Vec t(d);
  poldiff64s(f.data(), static_cast<int>(d), t.data(), kP);
  LONG L = 1;
  while (L <= d) L <<= 1;
  Vec g = f, h = t, W(6 * L);
  FFTtangGraeffe64s(g.data(), h.data(), d, k, W.data(), kP);
  for_each_worker_count([&] {
    Vec gp = f, hp = t, Wp(6 * L);
    FFTtangGraeffe64spar(gp.data(), hp.data(), d, k, Wp.data(), kP);
    EXPECT_TRUE(gp == g);
    EXPECT_TRUE(hp == h);
  });
}

// d = 16383: the product step's octaves 1024 … 8192 in pieces of 1024.
TEST(ParallelGraeffe, MatchesSerialAroundTheCutoff) {
  for (const LONG d : {511, 512, 16383, 65535, 65536}) {
    for (const int k : {0, 1, 5}) {
      check_graeffe(d, k);
    }
  }
}

// The product step alone, in place, against the serial step: L = 1 and 2
// (the serial start only), 128 (the start is everything), 256 (one piece
// after it), 2048 (pieces of the shortest length over four octaves) and 2^17
// (pieces of 256 spawning pieces over nine octaves).
TEST(ParallelGraeffe, ProductStepMatchesSerial) {
  const recint R = recip1(static_cast<UINT64>(kP));
  for (const LONG L : {LONG{1}, LONG{2}, LONG{128}, LONG{256}, LONG{2048}, LONG{1} << 17}) {
    SCOPED_TRACE("L=" + std::to_string(L));
    const Vec F = random_vector(2 * L, kP, 41), T = random_vector(2 * L, kP, 42);
    Vec f = F, t = T;
    FFTtangGraeffeWork(L, f.data(), t.data(), kP, R);
    for_each_worker_count([&] {
      Vec fp = F, tp = T;
      FFTtangGraeffeWorkpar(L, fp.data(), tp.data(), kP, R);
      EXPECT_TRUE(fp == f);
      EXPECT_TRUE(tp == t);
    });
  }
}

// L = 2^19 and 2^21: the product step in several octaves of several blocks,
// the copies, twists and the copy-out in blocks (the twist's last block holds
// only the middle pair, L/2).
TEST(ParallelGraeffe, MatchesSerialLarge) {
  check_graeffe(262144, 3);
  check_graeffe(1048575, 2);
}

TEST_F(ParallelDeathTest, GraeffeBadArgumentsStop) {
  Vec f(65538, 1), t(65537, 1), W(6 * 131072);
  EXPECT_FAILS_WITH_LINE(FFTtangGraeffe64spar(f.data(), t.data(), 0, 1, W.data(), kP),
                         "degree d must be at least 1");
  EXPECT_FAILS_WITH_LINE(FFTtangGraeffe64spar(f.data(), t.data(), 65536, -1, W.data(), kP),
                         "k=-1 must be >= 0");
  EXPECT_FAILS_WITH_LINE(FFTtangGraeffe64spar(f.data(), t.data(), 65536, 1, W.data(), kPrime17),
                         "omega does not exist: d=65536  n=262144");
}

// FFTbluestein64spar against FFTbluestein64s for a random f of degree s/2.
void check_bluestein(LONG s) {
  SCOPED_TRACE("s=" + std::to_string(s));
  const LONG d = s / 2;
  const Vec f = random_vector(d + 1, kP, 31);
  LONG u = 2;
  while (u < s) u <<= 1;
  Vec out(s), W(6 * u);
  const LONG omega = FFTbluestein64s(f.data(), d, s, out.data(), W.data(), kP);
  for_each_worker_count([&] {
    Vec outp(s), Wp(6 * u);
    EXPECT_EQ(FFTbluestein64spar(f.data(), d, s, outp.data(), Wp.data(), kP), omega);
    EXPECT_TRUE(outp == out);
  });
}

// 87·2^12 points run serially, 87·2^13 (the smallest grid of a parallel round
// of the root finder) take the parallel path.
TEST(ParallelBluestein, MatchesSerialAroundTheCutoff) {
  for (const LONG s : {87 * 64, 87 * 128, 356352, 712704}) {
    check_bluestein(s);
  }
}

// The shared chirp and three evaluations at the same time (degrees d, d − 1
// and d/3, each in its own scratch) as the root finder's parallel round does,
// against the serial chirp and evaluations: below the cut-off and on the
// smallest parallel grid, whose wrapped chirp part ends inside a block.
TEST(ParallelBluestein, SharedChirpMatchesSerial) {
  for (const LONG s : {LONG{356352}, LONG{712704}}) {
    SCOPED_TRACE("s=" + std::to_string(s));
    const LONG d = s / 2 - 1;
    const LONG N = FFTbluesteinSharedLength(s, d);
    const Vec f = random_vector(d + 1, kP, 32);
    const LONG degrees[3] = {d, d - 1, d / 3};
    Vec C(s), W(3 * N), X(N);
    const BluesteinChirp chirp = FFTbluesteinChirp64s(s, d, C.data(), W.data(), kP);
    Vec serial[3];
    for (int i = 0; i < 3; ++i) {
      serial[i].resize(s);
      FFTbluesteinEval64s(chirp, f.data(), degrees[i], serial[i].data(), X.data(), kP);
    }
    for_each_worker_count([&] {
      Vec Cp(s), Wp(3 * N), Xp[3], outp[3];
      const BluesteinChirp cp = FFTbluesteinChirp64spar(s, d, Cp.data(), Wp.data(), kP);
      EXPECT_TRUE(Cp == C);
      EXPECT_TRUE(Wp == W);
      TaskGroup tasks;
      for (int i = 0; i < 3; ++i) {
        Xp[i].resize(N);
        outp[i].resize(s);
        tasks.spawn([&, i] {
          FFTbluesteinEval64spar(cp, f.data(), degrees[i], outp[i].data(), Xp[i].data(), kP);
        });
      }
      tasks.sync();
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(outp[i] == serial[i]) << "degree " << degrees[i];
    });
  }
}

// FFT64s1paddedpar against FFT64s1padded above the cut-off, data counts
// from none to all.
TEST(ParallelTransforms, PaddedMatchesSerial) {
  const LONG n = LONG{1} << 20;
  const recint R = recip1(static_cast<UINT64>(kP));
  Vec table(n);
  MakeW64(n, getomega64s(kP, n), table.data(), kP);
  for (const LONG filled : {LONG{0}, LONG{1}, n / 8 + 3, n / 2, n / 2 + 5, n}) {
    SCOPED_TRACE("filled=" + std::to_string(filled));
    const Vec data = random_vector(n, kP, 33 + filled);
    Vec serial = data;
    FFT64s1padded(n, serial.data(), filled, table.data(), kP, R);
    for_each_worker_count([&] {
      Vec par = data;
      FFT64s1paddedpar(n, par.data(), filled, table.data(), kP, R);
      EXPECT_TRUE(par == serial);
    });
  }
}

TEST_F(ParallelDeathTest, BluesteinPointCountNotDividingPMinus1Stops) {
  const Vec f(1, 1);
  Vec out(400000), W(3 * 1048576);
  EXPECT_FAILS_WITH_LINE(FFTbluestein64spar(f.data(), 0, 400000, out.data(), W.data(), kP),
                         "s must divide p-1");
}

// ---------------------------------------------------------------------------
// Parallel root finder.

// Values at s points with zeros of g (some simple, some where g′ vanishes
// too) and a few zero tangents, which print "DIVIDE by 0".
struct GridValues {
  Vec E, T, D;
};
GridValues grid_values(LONG s, std::uint64_t seed_value) {
  GridValues v{random_vector(s, kP, seed_value), random_vector(s, kP, seed_value + 1),
               random_vector(s, kP, seed_value + 2)};
  for (LONG j = 0; j < s; j += 7) v.E[j] = 0;
  for (LONG j = 0; j < s; j += 91) v.D[j] = 0;
  for (LONG j = 3; j < s; j += 99991) v.T[j * 7 % s] = 0;
  return v;
}

TEST(ParallelExtraction, BlocksPackToTheSerialList) {
  const recint R = recip1(kP);
  for (const LONG s : {LONG{1000}, LONG{200000}, LONG{250000}}) {
    SCOPED_TRACE("s=" + std::to_string(s));
    const GridValues v = grid_values(s, 40 + s);
    const LONG omega = 0x123456789abcLL;  // any invertible element serves
    Vec want(s), got(s);
    ::testing::internal::CaptureStdout();
    const LONG n_want = extractroots(v.E.data(), v.T.data(), v.D.data(), s, 17, 99, omega,
                                     want.data(), kP, R);
    const std::string want_lines = ::testing::internal::GetCapturedStdout();
    for_each_worker_count([&] {
      ::testing::internal::CaptureStdout();
      const LONG n_got = rootsblocks(v.E.data(), v.T.data(), v.D.data(), s, 17, 99, omega,
                                     got.data(), kP, R);
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), want_lines);
      ASSERT_EQ(n_got, n_want);
      EXPECT_TRUE(std::equal(want.begin(), want.begin() + n_want, got.begin()));
    });
  }
  // No zero of g at all: −1, as extractroots; no points: 0.
  Vec ones(250000, 1), out(250000);
  EXPECT_EQ(rootsblocks(ones.data(), ones.data(), ones.data(), 250000, 3, 0, 5, out.data(), kP, R),
            -1);
  EXPECT_EQ(rootsblocks(ones.data(), ones.data(), ones.data(), 0, 3, 0, 5, out.data(), kP, R), 0);
}

// The roots the finder returns, in its order, with the programs' generator
// state; f must stay unchanged.
Vec find_roots_with(LONG (*finder)(const LONG *, LONG, LONG *, LONG), const Vec &f) {
  seed = 1;
  mult = 0x5851f42d4c957f2bULL;
  const LONG d = static_cast<LONG>(f.size()) - 1;
  Vec R(d);
  const Vec before = f;
  ::testing::internal::CaptureStdout();
  const LONG count = finder(f.data(), d, R.data(), kP);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(f, before);
  R.resize(count);
  return R;
}

Vec polynomial_of(const Vec &roots) {
  Vec f(roots.size() + 1);
  fastLambda(roots.data(), static_cast<LONG>(roots.size()), f.data(), kP);
  return f;
}

TEST(ParallelRootFinder, SameRootsInTheSameOrderAsSerialLarge) {
  Vec roots(200000);
  for (LONG i = 0; i < 200000; i++) roots[i] = i + 1;
  const Vec f = polynomial_of(roots);
  const Vec serial = find_roots_with(roots64s, f);
  for (const int workers : {1, static_cast<int>(tbb::info::default_concurrency())}) {
    SCOPED_TRACE("workers=" + std::to_string(workers));
    Vec parallel;
    run_with_workers(workers, [&] { parallel = find_roots_with(roots64spar, f); });
    EXPECT_EQ(parallel, serial);
  }
  Vec sorted = serial;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, roots);
}

// A root at zero is recorded before the first parallel round, whose grid is
// the first grid: the extraction's s words from the cursor must still fit
// (the sanitizer run checks every write).
TEST(ParallelRootFinder, ZeroRootBeforeAParallelRoundOnTheFirstGrid) {
  Vec roots(200001);
  for (LONG i = 0; i <= 200000; i++) roots[i] = i;
  const Vec f = polynomial_of(roots);
  Vec found;
  run_with_workers(4, [&] { found = find_roots_with(roots64spar, f); });
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0], 0);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, roots);
}

}  // namespace
}  // namespace graeffe
