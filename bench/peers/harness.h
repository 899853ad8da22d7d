// What the side-by-side drivers share: the command line, the timing rule, the
// check of the answer and the result line.
//
// Every driver is called as
//
//   DRIVER p n runs
//
// builds f = (x − 1)(x − 2)…(x − n) modulo the prime p with its own library
// (not timed), finds the roots of f `runs` times, timing each call alone with
// a monotonic clock, and prints one line
//
//   <system> <p> <n> <median seconds> <runs done> ok|FAIL
//
// on standard output; the exit status is 0 for ok, 1 for FAIL. A run counts
// as correct only when exactly the roots 1 … n come back, each once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace peers {

// A first run at least this long is not repeated: the median of three is for
// sizes whose runs are short enough for noise to matter.
constexpr double kSingleRunSeconds = 20.0;

struct Problem {
  long long p;  // the prime
  long long n;  // the degree of f, whose roots are 1 … n
  int runs;     // the number of timed calls asked for
};

// Reads "p n runs" from the command line, or prints the usage and exits.
inline Problem read_problem(const char *system, int argc, char **argv) {
  Problem problem{0, 0, 0};
  if (argc != 4 || std::sscanf(argv[1], "%lld", &problem.p) != 1 ||
      std::sscanf(argv[2], "%lld", &problem.n) != 1 ||
      std::sscanf(argv[3], "%d", &problem.runs) != 1 || problem.p < 3 || problem.n < 1 ||
      problem.n >= problem.p || problem.runs < 1) {
    std::fprintf(stderr, "usage: %s p n runs   (p an odd prime, 1 <= n < p, runs >= 1)\n",
                 system);
    std::exit(2);
  }
  return problem;
}

// True when roots holds exactly 1 … n, in any order.
inline bool roots_are_one_to_n(std::vector<long long> roots, long long n) {
  if (static_cast<long long>(roots.size()) != n) {
    return false;
  }
  std::sort(roots.begin(), roots.end());
  for (long long i = 0; i < n; i++) {
    if (roots[i] != i + 1) {
      return false;
    }
  }
  return true;
}

// Calls find_roots() (which returns the roots it found as a vector) up to
// problem.runs times, a single time when the first call takes
// kSingleRunSeconds or more; checks every answer, prints the result line and
// returns the exit status.
template <class FindRoots>
int time_and_report(const char *system, const Problem &problem, FindRoots &&find_roots) {
  std::vector<double> seconds;
  bool ok = true;
  for (int run = 0; run < problem.runs; run++) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<long long> roots = find_roots();
    const auto end = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(end - start).count());
    ok = ok && roots_are_one_to_n(roots, problem.n);
    if (seconds.front() >= kSingleRunSeconds) {
      break;
    }
  }
  std::sort(seconds.begin(), seconds.end());
  const std::size_t k = seconds.size();
  const double median = k % 2 == 1 ? seconds[k / 2] : (seconds[k / 2 - 1] + seconds[k / 2]) / 2;
  std::printf("%s %lld %lld %.6f %zu %s\n", system, problem.p, problem.n, median, k,
              ok ? "ok" : "FAIL");
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace peers
