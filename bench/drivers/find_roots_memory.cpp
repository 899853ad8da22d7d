// A driver for measuring find_roots' peak memory against its own estimate:
//   find_roots_memory build D FILE [WORKERS] [--prime=P] [--kind=K]
//       writes a polynomial of degree D over P (default 87·2^56 + 1) to FILE
//       (binary words, constant term first). Kinds: product, (x − 1)…(x − D)
//       (the default; D distinct roots when D < P); random, D + 1 random
//       coefficients with a fixed seed, leading 1 (few roots); half,
//       (x − 1)…(x − D/2) times a random polynomial of degree D − D/2;
//       monomial, x^(D − 1)·(x − 1) (the roots 0 and 1, answered directly).
//   find_roots_memory solve FILE [WORKERS] [--prime=P] [--check | --check=complete]
//       reads FILE, runs find_roots, and prints the degree, the method, the
//       roots found, the seconds, find_roots' estimate, and the call's peak:
//       the peak resident set during the call (VmHWM, reset just before it)
//       less the resident set before it, which holds the driver's copy of
//       the coefficients (not counted by the estimate). Under
//       /usr/bin/time -v, its maximum resident set less "before" is the same
//       peak.
//   find_roots_memory evaluate D R [--prime=P]   the peak of multipoint_evaluate of a
//       random f of degree D at the R points 1 … R (the check's evaluation)
//   find_roots_memory count D [--prime=P]        the peak of count_distinct_roots of a
//       random f of degree D (the complete check's count)
// Building a polynomial (a product tree) takes more memory than solving it,
// so the two run as separate processes. bench/drivers/find_roots_memory.sh
// runs the table of methods, check modes and worker counts.
#include <oneapi/tbb/info.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "graeffe/classic/parallel.h"
#include "graeffe/graeffe.h"

namespace {

using graeffe::LONG;
using Poly = std::vector<LONG>;
constexpr LONG kDefaultPrime = 0x5700000000000001LL;  // 87·2^56 + 1

struct Arguments {
  std::vector<const char *> positional;
  LONG p = kDefaultPrime;
  std::string kind = "product";
  bool check = false;
  bool check_complete = false;
};

Arguments read_arguments(int argc, char **argv) {
  Arguments a;
  for (int i = 2; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg.rfind("--prime=", 0) == 0) {
      a.p = std::atoll(argv[i] + 8);
    } else if (arg.rfind("--kind=", 0) == 0) {
      a.kind = arg.substr(7);
    } else if (arg == "--check") {
      a.check = true;
    } else if (arg == "--check=complete") {
      a.check_complete = true;
    } else {
      a.positional.push_back(argv[i]);
    }
  }
  return a;
}

int workers_argument(const Arguments &a, std::size_t index) {
  return a.positional.size() > index ? std::atoi(a.positional[index])
                                     : tbb::info::default_concurrency();
}

// ∏ (x − x_i) over the points, by a product tree on the pool.
Poly linear_product(std::span<const LONG> points, LONG p) {
  if (points.size() == 1) return {graeffe::neg64s(points[0], p), 1};
  const std::size_t half = points.size() / 2;
  return graeffe::poly_multiply_par(linear_product(points.first(half), p),
                                    linear_product(points.subspan(half), p), p);
}

Poly random_polynomial(LONG d, LONG p) {
  std::mt19937_64 generator(1);
  Poly f(static_cast<std::size_t>(d) + 1);
  for (LONG &c : f) c = static_cast<LONG>(generator() % static_cast<graeffe::UINT64>(p));
  f.back() = 1;
  if (f[0] == 0) f[0] = 1;
  return f;
}

Poly roots_product(LONG count, LONG p) {
  Poly roots(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; i++) roots[static_cast<std::size_t>(i)] = (i + 1) % p;
  return linear_product(roots, p);
}

int build(LONG d, const char *path, const Arguments &a) {
  Poly f;
  graeffe::run_with_workers(workers_argument(a, 2), [&] {
    if (a.kind == "random") {
      f = random_polynomial(d, a.p);
    } else if (a.kind == "monomial") {
      f.assign(static_cast<std::size_t>(d) + 1, 0);
      f[static_cast<std::size_t>(d) - 1] = a.p - 1;
      f.back() = 1;
    } else if (a.kind == "half") {
      f = graeffe::poly_multiply_par(roots_product(d / 2, a.p), random_polynomial(d - d / 2, a.p), a.p);
    } else {
      f = roots_product(d, a.p);
    }
  });
  FILE *out = std::fopen(path, "wb");
  if (out == nullptr || std::fwrite(f.data(), sizeof(LONG), f.size(), out) != f.size() ||
      std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}

// A field of /proc/self/status in KiB.
LONG status_kib(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::atoll(line.c_str() + length);
  }
  return -1;
}

const char *method_name(graeffe::RootMethod method) {
  switch (method) {
    case graeffe::RootMethod::kDirect: return "direct";
    case graeffe::RootMethod::kGraeffe: return "graeffe";
    case graeffe::RootMethod::kClassical: return "classical";
    case graeffe::RootMethod::kSplitting: return "splitting";
    case graeffe::RootMethod::kEvaluation: return "evaluation";
  }
  return "?";
}

int solve(const char *path, const Arguments &a) {
  FILE *in = std::fopen(path, "rb");
  if (in == nullptr) {
    std::perror(path);
    return 1;
  }
  std::fseek(in, 0, SEEK_END);
  const long bytes = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  Poly f(static_cast<std::size_t>(bytes) / sizeof(LONG));
  if (std::fread(f.data(), sizeof(LONG), f.size(), in) != f.size()) {
    std::perror(path);
    return 1;
  }
  std::fclose(in);
  graeffe::FindRootsOptions options;
  options.workers = workers_argument(a, 1);
  options.check = a.check;
  options.check_complete = a.check_complete;
  options.progress = [](const char *line) { std::fputs(line, stderr); };
  const graeffe::FindRootsPlan plan = graeffe::plan_find_roots(f, a.p);
  const LONG estimate = graeffe::find_roots_memory_bytes(f, a.p, options);
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the peak resident set (VmHWM) restarts from the current one
  }
  const LONG before = status_kib("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  const graeffe::FindRootsResult r = graeffe::find_roots(f, a.p, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const LONG peak = status_kib("VmHWM:") - before;
  const double estimate_mib = static_cast<double>(estimate) / 1048576.0;
  const double peak_mib = static_cast<double>(peak) / 1024.0;
  std::printf(
      "degree %zu, p %lld, %s, check %s, workers %d, roots %zu, %.2f s, estimate %.1f MiB, "
      "peak %.1f MiB, ratio %.2f, before %lld KiB\n",
      f.size() - 1, a.p, method_name(plan.method),
      a.check_complete ? "complete" : a.check ? "roots" : "none", options.workers, r.roots.size(),
      seconds, estimate_mib, peak_mib, estimate_mib / peak_mib, before);
  return 0;
}

// The peak resident KiB of body() above the resident set before it.
template <class Body>
LONG peak_kib(Body body) {
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const LONG before = status_kib("VmRSS:");
  body();
  return status_kib("VmHWM:") - before;
}

int measure_part(const std::string &part, const Arguments &a) {
  const LONG d = std::atoll(a.positional[0]);
  const Poly f = random_polynomial(d, a.p);
  LONG kib = 0;
  if (part == "evaluate") {
    const LONG r = std::atoll(a.positional[1]);
    Poly points(static_cast<std::size_t>(r));
    for (LONG i = 0; i < r; i++) points[static_cast<std::size_t>(i)] = (i + 1) % a.p;
    kib = peak_kib([&] { graeffe::multipoint_evaluate(f, points, a.p); });
    std::printf("evaluate degree %lld at %lld points, p %lld: peak %.1f MiB, %.1f words per coefficient\n",
                d, r, a.p, kib / 1024.0, kib * 128.0 / static_cast<double>(d + 1));
  } else {
    kib = peak_kib([&] { graeffe::count_distinct_roots(f, a.p); });
    std::printf("count degree %lld, p %lld: peak %.1f MiB, %.1f words per coefficient\n", d, a.p,
                kib / 1024.0, kib * 128.0 / static_cast<double>(d + 1));
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const Arguments a = read_arguments(argc, argv);
  if (argc >= 4 && std::strcmp(argv[1], "build") == 0) {
    return build(std::atoll(a.positional[0]), a.positional[1], a);
  }
  if (argc >= 3 && std::strcmp(argv[1], "solve") == 0 && !a.positional.empty()) {
    return solve(a.positional[0], a);
  }
  if (argc >= 3 && (std::strcmp(argv[1], "evaluate") == 0 || std::strcmp(argv[1], "count") == 0) &&
      a.positional.size() >= (std::strcmp(argv[1], "evaluate") == 0 ? 2u : 1u)) {
    return measure_part(argv[1], a);
  }
  std::fputs(
      "usage: find_roots_memory build D FILE [WORKERS] [--prime=P] [--kind=product|random|half]\n"
      "       find_roots_memory solve FILE [WORKERS] [--prime=P] [--check | --check=complete]\n"
      "       find_roots_memory evaluate D R [--prime=P] | count D [--prime=P]\n",
      stderr);
  return 2;
}
