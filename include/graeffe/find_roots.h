// The roots of any polynomial over Z/pZ: the checked entry to the root finder.
//
// find_roots takes a polynomial as a user has it (any 64-bit coefficients,
// constant term first, any prime p below 2^63, 2 included), refuses bad input
// with std::invalid_argument before any routine that could stop the process
// is reached (the classic rounds need a monic f with f(0) != 0, distinct
// roots and a p − 1 holding their sizes, and stop the process otherwise), and
// returns the distinct roots in Z/pZ, increasing, repeated roots once each,
// and on request their multiplicities. Every valid input is answered; only a
// bad prime, the zero polynomial, a degree above kFindRootsMaxDegree and what
// does not fit the memory limit (find_roots_memory_bytes) are refused.
//
// Method. Coefficients are reduced mod p and zero leading ones dropped (degree
// d); 0 is a root when x | f, and the search goes on with f/x^j; a degree >= p
// is reduced modulo x^p − x (same values on Z/pZ, constant term kept). The
// factor g of degree e left goes to the first method that fits
// (choose_root_method; small ones are first cut down to gcd(g, x^p − x), see
// kGcdFirstMaxDegree):
//   - degree 0 or 1: directly;
//   - the tangent Graeffe rounds, when e <= graeffe_degree_limit(p) and their
//     grid s (at least the odd part of p − 1) is at most kGraeffeMaxGridRatio·e;
//     a factor they leave (its roots all repeated) goes to polroots64s up to
//     kClassicalFinishDegree, above to its square-free part, searched again by
//     the same rule;
//   - up to kClassicalFinishDegree: the classical polroots64s;
//   - p <= kEvaluationPointsPerDegree·e: g at every element of Z/pZ;
//   - otherwise gcd(g, x^p − x) and equal-degree splitting (anyprime.h).
// Modulo 2 the roots are read off f(0) and f(1).
//
// Multiplicities (options.multiplicities): the exponent of (x − r) in f
// itself (never in its reduction modulo x^p − x), whatever its size (a
// multiple of p included); the root 0 has j. They are counted by exact
// divisions and evaluations, then past kMultiplicityDivisionLevels levels by
// the square-free decomposition (anyprime.h); no derivative test decides
// one, so none is off by a multiple of p. Modulo 2 the root 1 takes the exponent of x
// in f(x + 1).
//
// Threads. Calls are serialised by a process-wide lock. Each call points the
// library's process-wide report sink at its own forwarder (or at nothing) and
// sets the running thread's generator to seed = 1, mult = 0x5851f42d4c957f2b
// (so results are reproducible), and puts both back when it returns or
// throws; the rounds' cancellation hook of roots.h is left alone. So no other
// library routine may run in another thread during a call; find_roots_batch
// (batch.h) runs many searches in one call.
//
// A failed allocation throws std::bad_alloc with every block freed and the
// sink and generator put back; the root finder's own stops cannot be reached
// by any input validation accepts.
#pragma once

#include <functional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "graeffe/classic/field.h"

namespace graeffe {

// Degrees above this are refused: the products and classical divisions of the
// rounds take 32-bit degrees. Memory bounds it further (find_roots_memory_bytes).
inline constexpr LONG kFindRootsMaxDegree = (LONG{1} << 31) - 1;
// The most workers a call may ask for.
inline constexpr int kFindRootsMaxWorkers = 1024;
// Factors up to this degree are searched on the calling thread whatever the
// worker count (the roots are the same): below it the pool costs more than it
// saves (bench/RESULTS.md, "Where the headers' cut-overs come from").
inline constexpr LONG kSerialSearchMaxDegree = 1023;
// The classical root finder (cost about d²·log p) takes factors up to this
// degree: the factor the rounds leave, or the whole polynomial when the rounds
// do not take it. Above, the any-prime splitting is faster (bench/RESULTS.md,
// "The classical finish's cut-over").
inline constexpr LONG kClassicalFinishDegree = 64;
// The rounds are used only while their grid s is at most this many times the
// degree: their cost grows with s, the splitting's only with the degree.
inline constexpr LONG kGraeffeMaxGridRatio = 64;
// Factors for the rounds or the classical finder up to this degree, and
// classical ones from kGcdFirstMinClassicalDegree up, are first cut down to
// gcd(g, x^p − x), whose roots are then split (at most half the degree) or
// searched by the same rule: a random polynomial has about one root, which
// the gcd finds sooner than a second round or the classical finder.
inline constexpr LONG kGcdFirstMaxDegree = 32;
inline constexpr LONG kGcdFirstMinClassicalDegree = 256;
// Evaluation at every element of Z/pZ is used when p is at most this many
// times the degree: its cost hardly depends on the degree, the splitting's
// grows with the number of roots.
inline constexpr LONG kEvaluationPointsPerDegree = 8;
// Multiplicities above this go through the square-free decomposition of
// what is left: each level below costs an evaluation and a division, the
// decomposition a few gcds. Not tuned (a level costs about half a gcd).
inline constexpr LONG kMultiplicityDivisionLevels = 8;

// Receives each report line of the library (a text ending in a newline)
// while find_roots runs: the rounds' sizes and progress, the classical
// finder's lines, the splitting's and the evaluation's steps. Calls are
// serialised. An exception it throws is rethrown by find_roots once the
// library has returned (later lines are dropped; the rounds stop at their
// next boundary). find_roots from inside it throws std::logic_error.
using ProgressCallback = std::function<void(const char *line)>;

// Whether to stop the search: true makes find_roots throw
// FindRootsCancelled; an exception it throws is rethrown in place of that.
// Asked at every boundary between two rounds (about log d of them, the first
// after the longest round; on the rounds' thread, nothing else of the call
// running), and by the phases without rounds every few milliseconds on the
// calling thread (the pool's workers stop at their next step).
// find_roots from inside it throws std::logic_error.
using CancelCallback = std::function<bool()>;

// What find_roots throws when the cancel callback stopped the search.
class FindRootsCancelled : public std::runtime_error {
 public:
  FindRootsCancelled() : std::runtime_error("find_roots: cancelled") {}
};

struct FindRootsOptions {
  int workers = 1;  // 1: serial rounds; 2 … kFindRootsMaxWorkers: parallel rounds (above kSerialSearchMaxDegree)
  bool check = false;         // verify every root by multipoint evaluation of the input
  ProgressCallback progress;  // empty: the report lines are discarded
  CancelCallback cancel;      // empty: never cancelled
  bool check_complete = false;  // check, and prove no root is missing: deg gcd(f, x^p − x) = count
  // Bytes a call may use (>= 0); 0: the environment variable
  // GRAEFFE_MEMORY_LIMIT (read by parse_memory_limit) when it is set and not
  // empty, else the machine's physical memory.
  LONG memory_limit = 0;
  // Also give each root's multiplicity (FindRootsResult::multiplicities).
  bool multiplicities = false;
};

// The environment variable a call's memory limit is read from.
inline constexpr char kMemoryLimitVariable[] = "GRAEFFE_MEMORY_LIMIT";

// The bytes of a memory limit: a positive decimal integer, optionally
// followed at once by K, M, G or T (or KiB, MiB, GiB, TiB: powers of 1024),
// as in 4096, 512M or 8GiB. Anything else (a sign, a blank, a fraction, an
// exponent, hexadecimal, another unit, 0, above 2^63 − 1 bytes) throws
// std::invalid_argument naming `name` and the text.
LONG parse_memory_limit(std::string_view text, std::string_view name = kMemoryLimitVariable);

// The peak bytes find_roots needs for a polynomial of degree d over the
// prime p on `workers` threads (no zero root; check: the roots verified, not
// the complete check): the largest of its phases (validation, the method's
// search, the check), a slack per worker, the caller's coefficients not
// counted; fitted above the peaks measured at degrees 2·10^4 … 10^6 for each
// method, check and worker count (bench/RESULTS.md). A call whose estimate is
// above its limit is refused before anything is allocated; the square-free
// search of the repeated roots the rounds leave is held to the limit at each
// step. The divisions and evaluations that count multiplicities of repeated
// roots are not in the estimate: memory running out there throws
// std::bad_alloc. Throws as validate_find_roots_prime.
LONG find_roots_memory_bytes(LONG degree, LONG p, bool check = false, int workers = 1,
                             bool multiplicities = false);

// The estimate find_roots(coefficients, p, options) compares with its limit
// (this input's degree, zero root and factor, the check and the workers).
// Reads the coefficients only at their ends; throws as
// validate_find_roots_prime.
LONG find_roots_memory_bytes(std::span<const LONG> coefficients, LONG p,
                             const FindRootsOptions &options);

// How the roots are found.
enum class RootMethod {
  kDirect,     // degree 0 or 1 once the zero root is removed
  kGraeffe,    // the tangent Graeffe rounds (and the classical finish)
  kClassical,  // polroots64s on the whole polynomial
  kSplitting,  // gcd(f, x^p − x) and equal-degree splitting
  kEvaluation,  // f at every element of Z/pZ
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
  bool checked = false;   // every root was verified by evaluation (options.check)
  bool complete = false;  // no root is missing, proven (options.check_complete)
  // With options.multiplicities (else empty): multiplicities[i] is the
  // exponent of (x − roots[i]) in f, the largest m with (x − roots[i])^m | f,
  // for the input f itself (never its reduction modulo x^p − x).
  std::vector<LONG> multiplicities;
};

// Whether n is prime, by Miller–Rabin with the first twelve primes as bases
// (deterministic below 3.3·10^24, so for every 64-bit n).
bool isprime64s(UINT64 n);

// Throws std::invalid_argument unless p is an odd prime below 2^63: the
// primes the library's routines below find_roots work with.
void validateprime64s(LONG p);

// Throws std::invalid_argument unless p is a prime below 2^63, 2 included:
// the primes find_roots, plan_find_roots, choose_root_method and
// find_roots_memory_bytes take.
void validate_find_roots_prime(LONG p);

// The largest degree (at least 1, at most kFindRootsMaxDegree) whose rounds
// find every size they need in p − 1: with p − 1 = m·2^v, m odd, the largest
// s/2 over the grids s = m·2^i with i <= v − 1 (k >= 1, so 2s | p − 1) and
// N(s) | p − 1, N(s) = 2 for s = 1, else twice the smallest power of two >= s.
// Every other size of a round of that degree or less (2L, the products, the
// division, the shift) divides N(s). Throws as validateprime64s.
LONG graeffe_degree_limit(LONG p);

// The method for a monic factor of degree e with a non-zero constant term
// (the rule above; modulo 2, kEvaluation from degree 2 on). Throws as
// validate_find_roots_prime.
RootMethod choose_root_method(LONG e, LONG p);

// Validates an input and tells how find_roots would handle it. Throws
// std::invalid_argument, with a message that names the problem, when p is not
// a prime below 2^63, the polynomial is zero mod p or its degree is above
// kFindRootsMaxDegree.
FindRootsPlan plan_find_roots(std::span<const LONG> coefficients, LONG p);

// The distinct roots in Z/pZ of the polynomial with these coefficients
// (constant term first, any values, reduced mod p), increasing, and with
// options.multiplicities the multiplicity of each; the same for any worker
// count. Prints nothing; reports the memory estimate ("find_roots: degree d,
// peak memory about … MiB"), then per round its sizes, roots and seconds.
// Throws std::invalid_argument for what plan_find_roots refuses, a worker
// count outside 1 … kFindRootsMaxWorkers, a negative memory_limit, a bad
// GRAEFFE_MEMORY_LIMIT, and an estimate above the limit (the message gives
// both; also for a step of the square-free search that would not fit);
// std::runtime_error when a check fails (a root that does not divide f, or
// fewer roots than deg gcd(f, x^p − x)); FindRootsCancelled when
// options.cancel stopped it; std::logic_error from inside a progress or
// cancel callback; std::bad_alloc when memory runs out.
FindRootsResult find_roots(std::span<const LONG> coefficients, LONG p,
                           const FindRootsOptions &options = {});

}  // namespace graeffe
