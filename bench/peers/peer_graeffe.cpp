// This library's roots64s (one thread) or, with --parallel, roots64spar on a
// pool of one worker per hardware thread, on f = (x − 1)…(x − n) modulo an
// FFT prime p (p − 1 divisible by a large power of two); with --find-roots,
// find_roots modulo any odd prime (f built by any-prime products) on one
// worker, or on W with --workers=W.
// Usage: peer_graeffe [--parallel | --find-roots [--workers=W]] p n runs
// (see harness.h). The system is named graeffe, graeffe_par,
// graeffe_find_roots or graeffe_find_roots_W.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "graeffe/classic/parallel.h"
#include "graeffe/graeffe.h"
#include "harness.h"

using graeffe::LONG;

namespace {

// The root finder's report lines (sizes, rounds) go to standard error, so
// that standard output holds only the result line.
void report_to_stderr(const char *text, void *) { std::fputs(text, stderr); }

// Builds f, then times the root finder; finder is roots64s or roots64spar.
int run(const char *system, const peers::Problem &problem,
        LONG (*finder)(const LONG *, LONG, LONG *, LONG)) {
  const LONG p = problem.p, n = problem.n;
  // The generator that draws the shifts, seeded as the programs seed it.
  graeffe::mult = 0x5851f42d4c957f2bULL;
  graeffe::seed = 1;

  std::vector<LONG> xs(n), f(n + 1), R(n);
  for (LONG i = 0; i < n; i++) {
    xs[i] = i + 1;
  }
  graeffe::fastLambda(xs.data(), n, f.data(), p);

  return peers::time_and_report(system, problem, [&] {
    const LONG count = finder(f.data(), n, R.data(), p);
    return std::vector<long long>(R.begin(), R.begin() + (count > 0 ? count : 0));
  });
}

// find_roots on `workers` workers, on f built by a product tree of any-prime
// products.
int run_find_roots(const peers::Problem &problem, int workers) {
  const LONG p = problem.p;
  std::vector<std::vector<LONG>> level;
  for (LONG i = 1; i <= problem.n; i++) {
    level.push_back({p - i, 1});
  }
  while (level.size() > 1) {
    std::vector<std::vector<LONG>> up;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      up.push_back(i + 1 < level.size() ? graeffe::poly_multiply(level[i], level[i + 1], p) : level[i]);
    }
    level = std::move(up);
  }
  const std::vector<LONG> &f = level[0];
  graeffe::FindRootsOptions options;
  options.workers = workers;
  const std::string system =
      workers == 1 ? "graeffe_find_roots" : "graeffe_find_roots_" + std::to_string(workers);
  return peers::time_and_report(system.c_str(), problem, [&] {
    const graeffe::FindRootsResult r = graeffe::find_roots(f, p, options);
    return std::vector<long long>(r.roots.begin(), r.roots.end());
  });
}

// The W of a --workers=W argument, or 0 when arg is not one or W is not in
// 1 … kFindRootsMaxWorkers.
int workers_option(const char *arg) {
  constexpr std::string_view prefix = "--workers=";
  int workers = 0;
  char extra = 0;
  if (std::string_view(arg).starts_with(prefix) &&
      std::sscanf(arg + prefix.size(), "%d%c", &workers, &extra) == 1 && workers >= 1 &&
      workers <= graeffe::kFindRootsMaxWorkers) {
    return workers;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--find-roots") == 0) {
    int workers = 1;
    if (argc > 2 && std::string_view(argv[2]).starts_with("--workers")) {
      workers = workers_option(argv[2]);
      if (workers == 0) {
        std::fprintf(stderr, "peer_graeffe: %s: W must be an integer from 1 to %d\n", argv[2],
                     graeffe::kFindRootsMaxWorkers);
        return 2;
      }
      argv++;
      argc--;
    }
    argv[1] = argv[0];
    return run_find_roots(peers::read_problem("peer_graeffe", argc - 1, argv + 1), workers);
  }
  const bool parallel = argc > 1 && std::strcmp(argv[1], "--parallel") == 0;
  if (parallel) {
    argv[1] = argv[0];
    argc--;
    argv++;
  }
  const peers::Problem problem = peers::read_problem("peer_graeffe", argc, argv);
  graeffe::setreportsink(report_to_stderr, nullptr);
  if (!parallel) {
    return run("graeffe", problem, graeffe::roots64s);
  }
  const unsigned threads = std::thread::hardware_concurrency();
  int status = 1;
  graeffe::run_with_workers(threads > 0 ? static_cast<int>(threads) : 1, [&] {
    status = run("graeffe_par", problem, graeffe::roots64spar);
  });
  return status;
}
