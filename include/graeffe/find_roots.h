// The roots of any polynomial over Z/pZ: a checked entry to the root finder.
//
// The rounds of roots.h need a monic polynomial with f(0) != 0, a prime p
// whose p − 1 holds the transform sizes of the degree, and distinct roots;
// given anything else they stop the process or never end. find_roots takes a
// polynomial as a user has it (any 64-bit coefficients, constant term first,
// any p), refuses bad input with std::invalid_argument before any routine
// that could stop the process is reached, and returns the sorted distinct
// roots in Z/pZ, repeated roots included.
//
// What it does with f (coefficients reduced mod p, degree d after dropping
// zero leading coefficients):
//   - x^j dividing f: 0 is a root (once), the search goes on with f/x^j;
//   - degree >= p: f/x^j is reduced modulo x^p − x, which keeps its value at
//     every point of Z/pZ (and its constant term, so it stays non-zero);
//   - degree 0 or 1: answered directly;
//   - degree at most graeffe_degree_limit(p): the tangent Graeffe rounds (the
//     lean rounds of lean.h: the same rounds as roots64s, in one region); the
//     factor they leave (its roots all repeated, or none in the field) is
//     finished by the classical polroots64s up to kClassicalFinishDegree,
//     otherwise the result says how many roots may be missing (repeated roots
//     cost kMaxStalledRounds rounds without progress before the rounds stop);
//   - otherwise, up to kClassicalFinishDegree: polroots64s on the whole;
//   - otherwise: std::invalid_argument (p too small, or p − 1 without the
//     power of two the degree needs).
//
// Calls are serialised by a process-wide lock: the rounds draw their shifts
// from the global generator (seed, mult), which each call sets to seed = 1,
// mult = 0x5851f42d4c957f2b (so results are reproducible) and restores on
// return, and the library's report lines go to one process-wide sink, which
// each call points at its own forwarder and puts back as it was when it
// returns or throws. So no other library routine may run in another thread
// during a call.
//
// A failed allocation inside the library (array64s) still ends the process;
// the root finder's own stops cannot be reached by any input validation
// accepts.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "graeffe/field.h"

namespace graeffe {

// Degrees above this are refused: the products and classical divisions the
// rounds call take 32-bit degrees. Memory bounds it further (see
// find_roots_memory_bytes).
inline constexpr LONG kFindRootsMaxDegree = (LONG{1} << 31) - 1;
// The most workers a call may ask for.
inline constexpr int kFindRootsMaxWorkers = 1024;
// The classical root finder (cost about d²·log p) finishes factors up to this
// degree: the factor the rounds leave, or the whole polynomial when p does
// not support the rounds for its degree.
inline constexpr LONG kClassicalFinishDegree = 4000;

// Receives each report line of the library (a text ending in a newline)
// while find_roots runs: the rounds' sizes and progress, the classical
// finder's lines. Calls are serialised; an exception it throws is rethrown by
// find_roots once the library has returned (later lines are dropped). It must
// not call find_roots.
using ProgressCallback = std::function<void(const char *line)>;

struct FindRootsOptions {
  int workers = 1;            // 1: serial rounds; 2 … kFindRootsMaxWorkers: parallel rounds
  bool check = false;         // verify every root by Horner evaluation of the input
  ProgressCallback progress;  // empty: the report lines are discarded
  // Bytes a call may use; 0: the environment variable GRAEFFE_MEMORY_LIMIT
  // (bytes) when set, else the machine's physical memory.
  LONG memory_limit = 0;
};

// The peak bytes find_roots needs for a polynomial of degree d over the
// prime p (the factor searched, the reduced input too when checking, the
// rounds' list and region; the caller's coefficients not counted). A call
// whose estimate is above its memory limit is refused before anything is
// allocated. Throws as validateprime64s.
LONG find_roots_memory_bytes(LONG degree, LONG p, bool check = false);

// How the roots are found.
enum class RootMethod {
  kDirect,     // degree 0 or 1 once the zero root is removed
  kGraeffe,    // the tangent Graeffe rounds (and the classical finish)
  kClassical,  // polroots64s on the whole polynomial
};

// What validation establishes about an input, and the sizes of the first
// round. Degrees are those of f, of f/x^j and of the factor searched (f/x^j,
// reduced modulo x^p − x when its degree is >= p).
struct FindRootsPlan {
  LONG degree = 0;           // deg f >= 0
  LONG zero_multiplicity = 0;  // the largest j with x^j dividing f
  LONG search_degree = 0;    // degree of the factor searched
  RootMethod method = RootMethod::kDirect;
  // kGraeffe only (else 0): the grid s = m·2^i >= 2·search_degree (m the odd
  // part of p − 1), the Graeffe steps k (s·2^k = p − 1), the Graeffe
  // transform size 2L (L the smallest power of two > search_degree) and the
  // Bluestein convolution size N; s, 2s, 2L and N all divide p − 1.
  LONG s = 0;
  int k = 0;
  LONG graeffe_size = 0;
  LONG bluestein_size = 0;
};

struct FindRootsResult {
  std::vector<LONG> roots;  // the distinct roots found, increasing, in [0, p)
  FindRootsPlan plan;
  // The factor left by the rounds when it is above kClassicalFinishDegree and
  // has roots (all of them repeated): its degree, and at most how many
  // distinct roots of f it may still hold (half its degree). Both 0 when the
  // roots are complete.
  LONG unresolved_degree = 0;
  LONG missing = 0;
  bool checked = false;  // every root was verified by evaluation (options.check)
};

// Whether n is prime, by Miller–Rabin with the first twelve primes as bases
// (deterministic below 3.3·10^24, so for every 64-bit n).
bool isprime64s(UINT64 n);

// Throws std::invalid_argument unless p is an odd prime below 2^63.
void validateprime64s(LONG p);

// The largest degree (at least 1, at most kFindRootsMaxDegree) whose rounds
// find every size they need in p − 1: with p − 1 = m·2^v, m odd, the largest
// s/2 over the grids s = m·2^i with i <= v − 1 (k >= 1, so 2s | p − 1) and
// N(s) | p − 1, N(s) = 2 for s = 1, else twice the smallest power of two >= s.
// Every other size of a round of that degree or less (2L, the products, the
// division, the shift) divides N(s). Throws as validateprime64s.
LONG graeffe_degree_limit(LONG p);

// Validates an input and tells how find_roots would handle it. Throws
// std::invalid_argument, with a message that names the problem, when p is not
// an odd prime below 2^63, the polynomial is zero mod p, its degree is above
// kFindRootsMaxDegree, or the degree of the factor searched is above both
// graeffe_degree_limit(p) and kClassicalFinishDegree.
FindRootsPlan plan_find_roots(std::span<const LONG> coefficients, LONG p);

// The distinct roots in Z/pZ of the polynomial with the given coefficients
// (constant term first, any values, reduced mod p here), increasing. Throws
// std::invalid_argument for what plan_find_roots refuses, for a worker
// count outside 1 … kFindRootsMaxWorkers and for a degree whose memory
// estimate is above the limit (the message gives both); std::runtime_error
// when a check fails (a root that does not divide f). Prints nothing. The
// result is the same for any worker count. Reports the memory estimate
// ("find_roots: degree d, peak memory about … MiB") before the rounds, then
// per round its sizes, its roots and its seconds.
FindRootsResult find_roots(std::span<const LONG> coefficients, LONG p,
                           const FindRootsOptions &options = {});

}  // namespace graeffe
