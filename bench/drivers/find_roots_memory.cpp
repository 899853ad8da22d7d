// A driver for measuring find_roots' peak memory with /usr/bin/time -v:
//   find_roots_memory build D FILE [WORKERS]   writes (x − 1)…(x − D) over the
//                                              programs' prime to FILE (binary words)
//   find_roots_memory solve FILE [WORKERS]     reads FILE, runs find_roots, prints
//                                              the degree, the roots found, the seconds
// Building the polynomial (a product tree) takes more memory than solving it,
// so the two run as separate processes.
#include <oneapi/tbb/info.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graeffe/graeffe.h"
#include "graeffe/parallel.h"

namespace {

using graeffe::LONG;
constexpr LONG kPrime = 0x5700000000000001LL;

int workers_argument(int argc, char **argv, int index) {
  return argc > index ? std::atoi(argv[index]) : tbb::info::default_concurrency();
}

int build(LONG d, const char *path, int workers) {
  std::vector<LONG> f(static_cast<std::size_t>(d) + 1);
  {
    std::vector<LONG> roots(static_cast<std::size_t>(d));
    for (LONG i = 0; i < d; i++) roots[i] = i + 1;
    graeffe::run_with_workers(workers, [&] { graeffe::fastLambdapar(roots.data(), d, f.data(), kPrime); });
  }
  FILE *out = std::fopen(path, "wb");
  if (out == nullptr || std::fwrite(f.data(), sizeof(LONG), f.size(), out) != f.size() ||
      std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}

int solve(const char *path, int workers) {
  FILE *in = std::fopen(path, "rb");
  if (in == nullptr) {
    std::perror(path);
    return 1;
  }
  std::fseek(in, 0, SEEK_END);
  const long bytes = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  std::vector<LONG> f(static_cast<std::size_t>(bytes) / sizeof(LONG));
  if (std::fread(f.data(), sizeof(LONG), f.size(), in) != f.size()) {
    std::perror(path);
    return 1;
  }
  std::fclose(in);
  graeffe::FindRootsOptions options;
  options.workers = workers;
  options.progress = [](const char *line) { std::fputs(line, stderr); };
  const auto start = std::chrono::steady_clock::now();
  const graeffe::FindRootsResult r = graeffe::find_roots(f, kPrime, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("degree %zu, roots %zu, workers %d, %.2f s\n", f.size() - 1, r.roots.size(), workers,
              seconds);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 4 && std::strcmp(argv[1], "build") == 0) {
    return build(std::atoll(argv[2]), argv[3], workers_argument(argc, argv, 4));
  }
  if (argc >= 3 && std::strcmp(argv[1], "solve") == 0) {
    return solve(argv[2], workers_argument(argc, argv, 3));
  }
  std::fputs("usage: find_roots_memory build D FILE [WORKERS] | solve FILE [WORKERS]\n", stderr);
  return 2;
}
