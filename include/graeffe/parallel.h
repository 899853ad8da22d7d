// The fork–join parallel layer: a thin interface to the task runtime (a pool
// of worker threads that steal work), and the parallel forms of the
// transforms, vector kernels, fast arithmetic, Graeffe transform and
// Bluestein evaluation.
//
// Every parallel routine takes the arguments of its serial twin and leaves
// exactly the same words in memory, whatever the number of workers: each step
// is exact arithmetic modulo p with fully reduced results, and the split only
// decides which worker computes which independent piece. Below a fixed
// cut-off a routine calls its serial twin on the whole input, so the serial
// library is the leaf level of this one. Concurrent pieces share only data
// that all of them read (twiddle tables, recint records, scalars, inputs);
// scratch is split or duplicated, and no locks or atomics are used. Every
// routine syncs before it returns. They are meant to run inside runtime_start
// or run_with_workers: called from elsewhere they use the scheduler's default
// pool, on which a fatal exit from a worker thread is not made safe.
#pragma once

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <climits>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "graeffe/anyprime.h"
#include "graeffe/fastpoly.h"
#include "graeffe/field.h"
#include "graeffe/graeffe_transform.h"
#include "graeffe/ntt.h"
#include "graeffe/roots.h"

namespace graeffe {

// ---------------------------------------------------------------------------
// Task runtime.
//
// A program's main initialises the runtime (which takes its own options out of
// the command line), starts its top routine on the worker pool and terminates
// the runtime afterwards:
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

// Reads and removes the runtime's options (take_runtime_options) and starts
// the worker pool. A bad option or a pool that cannot be started prints one
// line on standard output and exits with status 1, so the result is never
// null.
Runtime *runtime_initialise(int *argc, char **argv);

// The number of workers of the pool.
int runtime_workers(const Runtime *rt);

// The worker count to use when the caller names none: the processors this
// process may run on, that is those of the calling thread's affinity mask
// (sched_getaffinity: taskset, cpusets), fewer when a CPU quota of its cgroup
// (the bandwidth limit of containers and batch schedulers, read at the first
// call) allows fewer (runtime_detail::cgroup_cpu_limit); from 1 to 1024.
int default_worker_count();

// Runs routine(argc, argv) on the worker pool (the calling thread joins it)
// and returns its result once it and everything it spawned have finished. Any
// worker may end the process with exit meanwhile (see RunningPool).
int runtime_start(Runtime *rt, int (*routine)(int, char **), int argc, char **argv);

// Shuts the worker pool down and releases rt.
void runtime_terminate(Runtime *rt);

namespace runtime_detail {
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
  // The number of pools running now (in any thread).
  static int running();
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
}  // namespace runtime_detail

// Runs body() on a pool of exactly `workers` threads (the calling thread
// among them), allowing more threads than the hardware has; returns when body
// and all it spawned have finished. The pool is this call's own: pools that
// run at the same time on other threads neither cap its size nor share its
// workers. One worker is the calling thread alone (no thread is started).
// workers >= 1.
template <class Body>
void run_with_workers(int workers, Body &&body) {
  const runtime_detail::PoolWorkers counted(workers);
  tbb::task_arena arena(workers);
  runtime_detail::RunningPool running;
  arena.execute(std::forward<Body>(body));
}

// body() on a pool of `workers` threads as above, or on this thread alone
// for one worker: for callers whose worker count may be 1. One worker is an
// arena of one slot, the calling thread's, so that whatever body spawns runs
// there too (spawned outside any arena it would start the scheduler's
// default pool); an exit there is a plain one.
template <class Body>
void on_workers(int workers, Body &&body) {
  if (workers > 1) {
    run_with_workers(workers, std::forward<Body>(body));
  } else {
    tbb::task_arena alone(1);
    alone.execute(std::forward<Body>(body));
  }
}

// The calls spawned by one invocation of a parallel routine. spawn(f) lets f
// run on another worker while the caller goes on; sync() waits until every
// call spawned so far has returned (the waiting worker helps with them).
// Destruction syncs, so an invocation never returns with work still running.
// An exception thrown by a spawned call reaches the caller from sync().
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup &) = delete;
  TaskGroup &operator=(const TaskGroup &) = delete;
  // Calls are still pending here only when an exception leaves the spawning
  // scope before its sync: wait for them (they use its data) and drop their
  // own exceptions, since one is already on its way.
  ~TaskGroup() {
    try {
      group_.wait();
    } catch (...) {
    }
  }

  template <class F>
  void spawn(F &&f) {
    group_.run(std::forward<F>(f));
  }
  void sync() { group_.wait(); }

 private:
  tbb::task_group group_;
};

// Runs first() and second() at the same time (first spawned, second on the
// calling worker) and returns when both have finished.
template <class First, class Second>
void run_both(First &&first, Second &&second) {
  TaskGroup tasks;
  tasks.spawn(std::forward<First>(first));
  second();
  tasks.sync();
}

// ---------------------------------------------------------------------------
// Parallel transforms and vector kernels. Data, tables, p and R as for the
// serial twins (ntt.h, vec.h); the caller builds the tables beforehand and
// must not touch the arrays or the table until the routine returns.

// FFT64s1par runs FFT64s1 whole up to this many points (measured with
// bench/bench_parallel.cpp: on 2 to 15 workers the split transform gains
// 1.2–1.8× at 2^14 points, 1.6–2.6× at 2^15). Above it a transform is cut
// into serial blocks of one piece of for_ranges (range_length, at least
// kParMinRange) rounded down to a power of two: about kRangesPerWorker
// blocks per worker whatever the size.
constexpr LONG kFFT1ParMaxSerial = 8192;
// FFT64s2par runs FFT64s2 whole up to this many points.
constexpr LONG kFFT2ParMaxSerial = 8192;
// The grain of element-wise work: butterfly passes and vector kernels longer
// than this are cut into blocks of exactly this many positions (2 MiB).
constexpr LONG kParBlock = 262144;
// log2 of kParBlock.
constexpr int kParBlockShift = 18;
static_assert(kParBlock == LONG{1} << kParBlockShift);

// Runs block(offset, count) over the positions [0, n) of an element-wise loop
// whose positions are independent: up to kParBlock positions in one call on
// the calling worker; above, the whole blocks of kParBlock positions at the
// same time while the calling worker does the remainder.
template <class Block>
void for_blocks(LONG n, Block block) {
  if (n <= kParBlock) {
    block(LONG{0}, n);
    return;
  }
  const LONG q = n >> kParBlockShift;
  TaskGroup tasks;
  for (LONG i = 0; i < q; ++i) {
    tasks.spawn([=] { block(i << kParBlockShift, kParBlock); });
  }
  block(q << kParBlockShift, n & (kParBlock - 1));
  tasks.sync();
}

// Element-wise work cut by the pool's size: for_ranges(n, block) calls
// block(offset, count) on consecutive pieces of [0, n) of range_length(n)
// positions (the last one shorter), at the same time, the calling worker
// taking the last. About kRangesPerWorker pieces per worker, so that uneven
// progress still balances, and never fewer than kParMinRange positions, below
// which a task costs more than it saves. One call when n <= range_length(n).
constexpr LONG kParMinRange = 8192;
constexpr LONG kRangesPerWorker = 4;

// The piece length for n positions on the current pool (>= kParMinRange).
LONG range_length(LONG n);
// The same with another floor: about kRangesPerWorker pieces per worker, of
// at least `shortest` positions (for work heavier per position).
LONG range_length(LONG n, LONG shortest);

// for_ranges with pieces of the given length (>= 1): piece b starts at
// b·length; there are max(1, ceil(n / length)) of them.
template <class Block>
void for_ranges(LONG n, LONG length, Block block) {
  if (n <= length) {
    block(LONG{0}, n);
    return;
  }
  TaskGroup tasks;
  LONG o = 0;
  for (; n - o > length; o += length) {
    tasks.spawn([=] { block(o, length); });
  }
  block(o, n - o);
  tasks.sync();
}

template <class Block>
void for_ranges(LONG n, Block block) {
  for_ranges(n, range_length(n), block);
}

// The twiddle table of MakeW64 for size n and root w, word for word: above
// kFFT1ParMaxSerial points the powers w^i run in pieces (each starting from
// its own power) and then every further level in pieces.
void MakeW64par(LONG n, LONG w, LONG *W, LONG p);

// FFT64s1 (natural order in, bit-reversed out) on A[0 … n − 1]: above the
// serial block size the butterfly pass over n/2 pairs runs in pieces, then
// the two halves run at the same time; when the halves are above it too, the
// passes of this level and of both halves run in one sweep (in pieces of
// quadruples), then the four quarters at the same time. n a power of two.
void FFT64s1par(LONG n, LONG *A, const LONG *W, LONG p, recint R);

// FFT64s1padded (the forward transform of A whose words from `filled` on are
// zero, those words not read): above the cut-off of FFT64s1par the first
// level in pieces, then the two halves at the same time.
void FFT64s1paddedpar(LONG n, LONG *A, LONG filled, const LONG *W, LONG p, recint R);

// FFT64s2 (bit-reversed in, natural order out) on A[0 … n − 1]: above the
// serial block size the two halves run at the same time, then the pass in
// pieces; when the halves are above it too, the four quarters, then the
// passes of both halves and of this level in one sweep.
void FFT64s2par(LONG n, LONG *A, const LONG *W, LONG p, recint R);

// The engine's lazy_forward and lazy_backward (ntt.h) on a block of n points
// with its table: whole up to max_serial points (by default the cut-offs
// above), else split as FFT64s1par and FFT64s2par. The same words out.
void lazy_forward_par(LONG n, LONG *A, TwiddleTable T, LONG max_serial = kFFT1ParMaxSerial);
// lazy_forward_zero_padded (ntt.h) split the same way: the words from
// nonzero on are not read.
void lazy_forward_zero_padded_par(LONG n, LONG *A, TwiddleTable T, LONG nonzero,
                                  LONG max_serial = kFFT1ParMaxSerial);
void lazy_backward_par(LONG n, LONG *A, TwiddleTable T, bool reduce,
                       LONG max_serial = kFFT2ParMaxSerial);

// FFTwork1 on m pairs: up to kParBlock pairs in one serial call, above that
// m / kParBlock blocks at the same time. A count above kParBlock that is not a
// multiple of it prints "FFTSIZE bug" and leaves the last m mod kParBlock
// pairs untouched.
void FFT64s1workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R);

// FFTwork2 on m pairs, split as FFT64s1workpar.
void FFT64s2workpar(LONG m, LONG *A, LONG *B, const LONG *W, LONG p, recint R);

// V[i] = V[i]·x for i < n (VECSCAMUL64s): whole blocks at the same time while
// the caller does the remainder. x <= p.
void VECSCAMUL64spar(LONG *V, LONG n, LONG x, recint R);

// A[i] = A[i]·B[i] for i < n (VECZIPMUL64s), split as VECSCAMUL64spar.
void VECZIPMUL64spar(LONG *A, const LONG *B, LONG n, recint R);

// T[0 … d] = S[0 … d], T[d + 1 … n − 1] = 0 (polpad64s), split as
// VECSCAMUL64spar.
void polpad64spar(LONG d, LONG n, LONG *T, const LONG *S);

// ---------------------------------------------------------------------------
// Parallel fast arithmetic (twins in fastpoly.h). Same arguments, aliasing
// rules and results as the twins.

// The cut-offs below are where the parallel form starts to gain on this
// machine (bench/bench_parallel.cpp, 4 to 15 workers): 10–25% at the first
// parallel size, where the two transforms of a product or of a Graeffe step
// overlap, growing with the size.
//
// FFTmul64spar runs FFTmul64s whole when its transform size is at most this.
constexpr LONG kMulParMaxSerialSize = 1024;
// FFTpolmul64spar runs FFTpolmul64s whole when 2m is at most this (m the
// largest power of two <= da + db), and whenever the product is classical.
constexpr LONG kPolmulParMaxSerialSize = 1024;
// The product tree runs serially for at most this many roots.
constexpr LONG kLambdaParMaxSerialRoots = 511;
// changebase3par runs changebase3 whole up to this degree: below 3000 the
// shift is changebase2's, serial.
constexpr LONG kShiftParMaxSerialDegree = kShiftFactorialDegree - 1;

// D[0 … da + db] = A·B as FFTmul64s, with W of 3n words (the serial twin's);
// above the cut-off 2n words suffice (mul64spar_scratch), the transform table
// coming from the engine's cache. There the two forward transforms run at the
// same time, each split further; the padding, the pointwise product and the
// scaling (or the split case's correction) run in pieces (for_ranges). D must not overlap A or B; B may be A itself
// with db = da (a square, one forward transform). Returns the normalised
// degree, −1 (D unwritten) for a degree −1.
int FFTmul64spar(const LONG *A, const LONG *B, LONG *D, int da, int db, LONG *W, LONG p);
// The words of W that FFTmul64spar needs for degrees da + db = dc >= 0: 2n
// above the cut-off, 3n at or below it (n the smallest power of two >= dc).
LONG mul64spar_scratch(LONG dc);

// D = A·B as FFTpolmul64s: classical or serial below the cut-off, else
// FFTmul64spar with 6m words of scratch allocated here. −1 for a negative
// degree (D unwritten).
int FFTpolmul64spar(const LONG *A, const LONG *B, LONG *D, LONG da, LONG db, LONG p);

// One node of the parallel product tree: L[0 … n] = (x − R[0])…(x − R[n−1]).
// Above the cut-off the two halves run at the same time, the left one with
// the lower halves of L (its tree area) and of W, the right one with the
// upper halves; so L and T must both hold ts words (ts = treemulspace(n, 16)
// at the root) and W holds ws words (6b at the root, b the largest power of
// two <= n). Below the cut-off it is fastLambdarec. R must not overlap L, T, W.
void fastLambdarecpar(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG ws,
                      LONG p);

// L[0 … n] (n + 1 words) = (x − R[0])…(x − R[n−1]) as fastLambda. Above the
// cut-off it allocates two tree areas of treemulspace(n, 16) words and 6b
// words of FFT scratch, builds the product in the second tree area and copies
// it to L.
void fastLambdapar(const LONG *R, LONG n, LONG *L, LONG p);

// f[0 … d] replaced by the coefficients of f(x + a) as changebase3 (a in
// [0, p)). Above the cut-off the product with the exponential series is
// FFTpolmul64spar, and the weighting by factorials, the series and the
// division by factorials run in pieces (for_ranges).
void changebase3par(LONG *f, LONG d, LONG a, LONG p);

// The start values of the pieces of changebase3's passes over the indices
// 0 … d < p, piece b = [b·length, min((b + 1)·length, d + 1)):
// fact[b] = (i0 − 1)! with i0 = max(b·length, 1), and inv[b] = 1/(i1 − 1)!
// with i1 the piece's end (ceil((d + 1)/length) words each; the products of
// the pieces' integers in pieces on the pool). Returns d!.
LONG shiftstarts64spar(LONG d, LONG length, LONG *fact, LONG *inv, LONG p, recint R);

// Inversion and division: the steps of the serial twins with the parallel
// kernels (kParallelSeriesKernels): the transforms by FFT64s1par/FFT64s2par
// (the two forward transforms of a Newton step at the same time), the
// products by FFTmul64spar, the tables by MakeW64par and every element-wise
// pass by for_ranges. Same arguments, scratch, results and lines as the twins.
// FFTinv64spar runs FFTinv64s whole up to kFFT1ParMaxSerial terms; above, its
// Newton steps read the engine's cached table of the forward root in both
// directions (no tables made), pad, reverse and scale in single passes, and
// write the new terms straight into B.
extern const SeriesKernels kParallelSeriesKernels;
void FFTpolinvmod64spar(const LONG *A, LONG n, LONG N, LONG *B, const LONG *w, const LONG *winv,
                        LONG *S, LONG p);
void FFTinv64spar(const LONG *A, LONG n, LONG *B, LONG *W, LONG p);
int FFTpoldivinp64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG *Q, LONG *W, LONG p);
int FFTpoldiv64spar(LONG *A, const LONG *B, LONG da, LONG db, LONG p);

// ---------------------------------------------------------------------------
// Parallel Graeffe transform and Bluestein evaluation (twins in
// graeffe_transform.h). Same arguments, workspace layouts, checks and
// messages as the twins; nothing is allocated.

// The product step FFTtangGraeffeWork on L pairs, in place, the words of the
// serial step: pieces of graeffe_pairs_range(L) positions, each once the
// piece that reads its words is done (no barrier between the octaves).
void FFTtangGraeffeWorkpar(LONG L, LONG *F, LONG *T, LONG p, recint R);
// The pieces of the parallel product step: L/kGraeffePairsPieces positions,
// within [kGraeffePairsMinRange, kGraeffePairsMaxRange]. Measured in the lean
// rounds on 15 workers: pieces of 8192 made the step at L = 2^16 twice as
// slow as the two transforms that follow it (the chain of octaves running
// nearly serially); pieces of 1024 still left the step at L = 2^13 … 2^16 at
// the serial time, where pieces of 128 take 0.65–0.75 of it, while at L =
// 2^21 and 2^22 pieces below 512 cost 10–30% more than those of 1024.
constexpr LONG kGraeffePairsMinRange = 128;
constexpr LONG kGraeffePairsMaxRange = 1024;
constexpr LONG kGraeffePairsPieces = 512;
LONG graeffe_pairs_range(LONG L);

// FFTtangGraeffe64spar runs FFTtangGraeffe64s whole for transform sizes
// n = 2L up to this, that is for d <= 511 (measured as the products' cut-off).
constexpr LONG kGraeffeParMaxSerialSize = 1024;
// FFTbluestein64spar runs FFTbluestein64s whole up to this many points
// (measured: the grid of degree 4095, 11136 points, gains 1.3×; that of 511,
// 1392 points, loses).
constexpr LONG kBluesteinParMaxSerialPoints = 8191;

// f (d + 1 words) and t (d words) replaced by the k-fold tangent Graeffe pair
// (g, h) as FFTtangGraeffe64s, inside W (at least 6L words, L the smallest
// power of two > d). Above the cut-off every transform, copy and twist is done
// for f and for t at the same time, each split further (the element-wise
// passes by for_ranges); the product step runs in pieces, octave by octave.
// k = 0 leaves f and t unchanged; d < 1, k < 0 or n not dividing p − 1 print
// one line and exit with status 1.
void FFTtangGraeffe64spar(LONG *f, LONG *t, LONG d, int k, LONG *W, LONG p);

// out[j] = f(ω^j) for j < s as FFTbluestein64s (−1 <= d < s), W at least 3N
// words; returns ω. Above the cut-off the two forward transforms of the
// convolution run at the same time and all three are split further; the
// table, powers, chirps, products and fills run in pieces (for_ranges).
LONG FFTbluestein64spar(const LONG *f, LONG d, LONG s, LONG *out, LONG *W, LONG p);

// FFTbluesteinChirp64s: the same chirp, table and transform, word for word;
// above kBluesteinParMaxSerialPoints points the powers, chirps and fills in
// pieces (for_ranges) and the table and transform split.
BluesteinChirp FFTbluesteinChirp64spar(LONG s, LONG dmax, LONG *C, LONG *W, LONG p);

// FFTbluesteinEval64s with the same arguments and words out; above
// kBluesteinParMaxSerialPoints points the transforms split and the
// element-wise steps in pieces (for_ranges).
void FFTbluesteinEval64spar(const BluesteinChirp &c, const LONG *f, LONG d, LONG *out, LONG *X,
                            LONG p);

// ---------------------------------------------------------------------------
// The parallel root finder (serial twins in roots.h): the same rounds, shifts
// and roots in the same order as roots64s for the same generator state,
// whatever the number of workers.

// Rounds of at most this degree run serially (rootsrec), to the end.
constexpr LONG kRootsParMaxSerialDegree = 199999;
// rootsblocks makes one serial pass for at most this many points.
constexpr LONG kRootsBlocksMaxSerial = 199999;
// The points of one extraction block.
constexpr LONG kRootsBlock = 100000;

// The roots at the points j < s as extractroots (the same list and result:
// −1 when no E[j] is zero), 0 for s <= 0. Runs rootsblock on blocks of
// kRootsBlock points at the same time, writing one word per point at out,
// then packs: out needs s words.
LONG rootsblocks(const LONG *E, const LONG *T, const LONG *D, LONG s, int k, LONG a, LONG omega,
                 LONG *out, LONG p, recint R);

// One block for rootsblocks: rootsblock with the same arguments.
LONG rootsblockpar(const LONG *E, const LONG *T, const LONG *D, LONG count, int k, LONG a,
                   LONG omega, LONG x0, LONG *out, LONG p, recint R);

// The rounds as rootsrec, with the two extra evaluation workspaces WE and WT
// (as W): a round of degree above kRootsParMaxSerialDegree runs its steps in
// parallel ("calling parallel rootsrec"), a smaller one hands all the rest to
// rootsrec ("calling serial rootsrec"). roots needs s + d words (s the grid
// of this degree): the extraction writes one word per point at the cursor.
LONG rootsrecpar(LONG *f, LONG d, LONG *roots, LONG p, LONG *shift, LONG *prod, LONG *G, LONG *T,
                 LONG *E, LONG *TV, LONG *DV, LONG *W, LONG *WE, LONG *WT, int timing);

// The rounds of rootsrecpar with the given timers (for profiling); the rounds
// handed to the serial loop keep them. How they ended goes to *end unless end
// is null.
LONG rootslooppar(LONG *f, LONG d, LONG *roots, LONG p, RoundArrays A, RoundTimers timers,
                  RoundsEnd *end = nullptr);

// All roots of the monic f of degree d >= 0 with distinct roots, as roots64s,
// into R (at least d words); returns their number. f is not changed.
LONG roots64spar(const LONG *f, LONG d, LONG *R, LONG p);
// The same, telling how the rounds ended through *end.
LONG roots64spar(const LONG *f, LONG d, LONG *R, LONG p, RoundsEnd *end);

// ---------------------------------------------------------------------------
// Roots modulo any odd prime (serial twins in anyprime.h).

// Factors of at most this degree are split serially, to the end.
constexpr LONG kSplitParMaxSerialDegree = 255;

// roots_by_splitting with the factors of each split above
// kSplitParMaxSerialDegree split at the same time: the same roots (each split
// depends on its factor alone), increasing. Call inside run_with_workers.
std::vector<LONG> roots_by_splitting_par(std::span<const LONG> f, LONG p);

// The any-prime products on the pool, and through them the division, the
// half-gcd, the remainder tree and the powers modulo f: the transforms for
// the two or three primes at once, each above the transform cut-offs split
// as lazy_forward_par/lazy_backward_par, the element-wise passes in pieces
// (for_ranges), and the independent products of the half-gcd's matrices and
// of the trees at once. Products of transform size at most
// kAnyPrimeParMaxSerialSize run serially. The same results as the serial
// routines of anyprime.h, for every worker count. Call inside
// run_with_workers.
constexpr LONG kAnyPrimeParMaxSerialSize = 1024;
// The any-prime products split a single transform above this many points.
constexpr LONG kAnyPrimeSplitTransformSize = 32768;
std::vector<LONG> poly_multiply_par(std::span<const LONG> a, std::span<const LONG> b, LONG p);
PartialGcd partial_extended_gcd_par(std::span<const LONG> a, std::span<const LONG> b,
                                    LONG degree_bound, LONG p);
std::vector<LONG> multipoint_evaluate_par(std::span<const LONG> f, std::span<const LONG> points,
                                          LONG p);
MultipointValues multipoint_evaluate_with_product_par(std::span<const LONG> f,
                                                      std::span<const LONG> points, LONG p);
PolyDivision poly_divide_par(std::span<const LONG> a, std::span<const LONG> b, LONG p);
// roots_by_evaluation with each block's evaluation on the pool.
std::vector<LONG> roots_by_evaluation_par(std::span<const LONG> f, LONG p);

}  // namespace graeffe
