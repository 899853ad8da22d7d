// Many small random polynomials, this library against FLINT's nmod_poly_roots
// called in a loop, side by side in one process on one core (pin it with
// taskset), and the batch on several workers against the batch on one.
//
//   peer_batch single p d count rounds       find_roots per call vs nmod_poly_roots per call
//   peer_batch batch p d count rounds        find_roots_batch (one worker) vs the FLINT loop
//   peer_batch scaling p d count rounds W    find_roots_batch on W workers vs on one, and
//                                            W processes each the batch on one worker on
//                                            its W-th (the machine's ceiling)
//
// The polynomials have `count` random coefficients of degree d (a non-zero
// leading one, a fixed seed), so a few roots each. Each of `rounds` rounds
// times the two systems one after the other, alternating which goes first;
// every answer is checked against the other system's. One line per system:
//
//   <mode> <system> <p> <d> <count> <median seconds per polynomial> ok|FAIL
#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "graeffe/batch.h"
#include "graeffe/find_roots.h"

using graeffe::LONG;

namespace {

using Roots = std::vector<std::vector<LONG>>;

// splitmix64: the coefficients, reproducible from the seed.
struct Random {
  unsigned long long state;
  unsigned long long next() {
    unsigned long long z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

// count polynomials of degree d with coefficients in [0, p), flat, d + 1 each.
std::vector<LONG> random_polynomials(LONG p, LONG d, LONG count) {
  Random random{0x5eed0000ULL + static_cast<unsigned long long>(d)};
  std::vector<LONG> flat(static_cast<std::size_t>(count * (d + 1)));
  for (LONG i = 0; i < count; i++) {
    LONG *f = flat.data() + i * (d + 1);
    for (LONG j = 0; j <= d; j++) {
      f[j] = static_cast<LONG>(random.next() % static_cast<unsigned long long>(p));
    }
    while (f[d] == 0) {
      f[d] = static_cast<LONG>(random.next() % static_cast<unsigned long long>(p));
    }
  }
  return flat;
}

// FLINT: nmod_poly_roots on each polynomial, the roots sorted.
Roots flint_roots(const std::vector<LONG> &flat, LONG p, LONG d, LONG count) {
  Roots out(static_cast<std::size_t>(count));
  nmod_poly_t f;
  nmod_poly_init2(f, static_cast<mp_limb_t>(p), d + 1);
  nmod_poly_factor_t factors;
  nmod_poly_factor_init(factors);
  for (LONG i = 0; i < count; i++) {
    const LONG *c = flat.data() + i * (d + 1);
    for (LONG j = 0; j <= d; j++) {
      nmod_poly_set_coeff_ui(f, j, static_cast<mp_limb_t>(c[j]));
    }
    nmod_poly_roots(factors, f, 0);
    std::vector<LONG> &roots = out[static_cast<std::size_t>(i)];
    for (slong k = 0; k < factors->num; k++) {
      roots.push_back(static_cast<LONG>(nmod_neg(factors->p[k].coeffs[0], f->mod)));
    }
    std::sort(roots.begin(), roots.end());
    factors->num = 0;
  }
  nmod_poly_factor_clear(factors);
  nmod_poly_clear(f);
  return out;
}

// This library, one find_roots call per polynomial.
Roots single_roots(const std::vector<LONG> &flat, LONG p, LONG d, LONG count) {
  Roots out(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; i++) {
    const std::span<const LONG> f(flat.data() + i * (d + 1), static_cast<std::size_t>(d + 1));
    out[static_cast<std::size_t>(i)] = graeffe::find_roots(f, p).roots;
  }
  return out;
}

// This library, one find_roots_batch call on `workers` workers, on the
// polynomials first … first + count − 1.
Roots batch_roots(const std::vector<LONG> &flat, LONG p, LONG d, LONG count, int workers,
                  LONG first = 0) {
  std::vector<LONG> offsets(static_cast<std::size_t>(count) + 1);
  for (LONG i = 0; i <= count; i++) {
    offsets[static_cast<std::size_t>(i)] = (first + i) * (d + 1);
  }
  graeffe::FindRootsOptions options;
  options.workers = workers;
  std::vector<graeffe::FindRootsBatchEntry> entries =
      graeffe::find_roots_batch(flat, offsets, p, options);
  Roots out(static_cast<std::size_t>(count));
  for (LONG i = 0; i < count; i++) {
    out[static_cast<std::size_t>(i)] = std::move(entries[static_cast<std::size_t>(i)].result.roots);
  }
  return out;
}

// The machine's own ceiling for the batch on W workers: W processes at once,
// each the one-worker batch on its W-th of the polynomials (the roots stay in
// the processes: nothing returned).
Roots batch_in_processes(const std::vector<LONG> &flat, LONG p, LONG d, LONG count, int processes) {
  std::vector<pid_t> children;
  for (int k = 0; k < processes; k++) {
    const LONG first = count * k / processes, last = count * (k + 1) / processes;
    const pid_t child = fork();
    if (child == 0) {
      batch_roots(flat, p, d, last - first, 1, first);
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    waitpid(child, nullptr, 0);
  }
  return {};
}

using System = std::function<Roots()>;

double seconds_of(const System &system, Roots *roots) {
  const auto start = std::chrono::steady_clock::now();
  *roots = system();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t k = v.size();
  return k % 2 == 1 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  long long p = 0, d = 0, count = 0;
  int rounds = 0, workers = 1;
  const std::string mode = argc > 1 ? argv[1] : "";
  const bool scaling = mode == "scaling";
  if ((mode != "single" && mode != "batch" && !scaling) || argc != (scaling ? 7 : 6) ||
      std::sscanf(argv[2], "%lld", &p) != 1 || std::sscanf(argv[3], "%lld", &d) != 1 ||
      std::sscanf(argv[4], "%lld", &count) != 1 || std::sscanf(argv[5], "%d", &rounds) != 1 ||
      (scaling && std::sscanf(argv[6], "%d", &workers) != 1) || p < 3 || d < 1 || count < 1 ||
      rounds < 1 || workers < 1) {
    std::fprintf(stderr,
                 "usage: peer_batch single|batch p d count rounds | scaling p d count rounds W\n");
    return 2;
  }
  const std::vector<LONG> flat = random_polynomials(p, d, count);
  // Two systems whose answers are compared, and in the scaling mode a third,
  // the W processes (answers not returned).
  std::string names[3];
  System systems[3];
  int count_of_systems = 2;
  if (scaling) {
    names[0] = "batch_" + std::to_string(workers);
    systems[0] = [&] { return batch_roots(flat, p, d, count, workers); };
    names[1] = "batch_1";
    systems[1] = [&] { return batch_roots(flat, p, d, count, 1); };
    names[2] = "processes_" + std::to_string(workers);
    systems[2] = [&] { return batch_in_processes(flat, p, d, count, workers); };
    count_of_systems = 3;
  } else {
    names[0] = mode == "single" ? "graeffe_find_roots" : "graeffe_batch";
    systems[0] = mode == "single" ? System([&] { return single_roots(flat, p, d, count); })
                                  : System([&] { return batch_roots(flat, p, d, count, 1); });
    names[1] = "flint";
    systems[1] = [&] { return flint_roots(flat, p, d, count); };
  }
  std::vector<double> seconds[3];
  Roots answers[3];
  bool ok = true;
  for (int r = 0; r < rounds; r++) {
    for (int k = 0; k < count_of_systems; k++) {
      const int s = (r + k) % count_of_systems;  // rotate which system goes first
      seconds[s].push_back(seconds_of(systems[s], &answers[s]));
    }
    ok = ok && answers[0] == answers[1];
  }
  for (int s = 0; s < count_of_systems; s++) {
    std::printf("%s\t%s\t%lld\t%lld\t%lld\t%.9f\t%s\n", mode.c_str(), names[s].c_str(), p, d,
                count, median(seconds[s]) / static_cast<double>(count), ok ? "ok" : "FAIL");
  }
  return ok ? 0 : 1;
}
