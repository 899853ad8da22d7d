// What the two programs share: the command-line rule and the test problem.
//
// Every argument is read as a signed decimal integer in the manner of
// sscanf's "%d" (leading blanks and a sign allowed, reading stops at the first
// non-digit), and the last argument that holds such a number gives n.
#pragma once

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "graeffe/classic/field.h"
#include "graeffe/classic/vec.h"

namespace graeffe::apps {

// Reads the leading integer of arg into *value. Returns false when arg does
// not start with one (after blanks and an optional sign). An integer that
// does not fit in 32 bits is refused with one line and exit status 1, since
// no size of the test problem can be meant by it.
inline bool parse_count_argument(const char *program, const char *arg, long long *value) {
  const char *c = arg;
  while (std::isspace(static_cast<unsigned char>(*c))) {
    c++;
  }
  bool negative = false;
  if (*c == '+' || *c == '-') {
    negative = *c == '-';
    c++;
  }
  if (!std::isdigit(static_cast<unsigned char>(*c))) {
    return false;
  }
  long long magnitude = 0;
  for (; std::isdigit(static_cast<unsigned char>(*c)); c++) {
    magnitude = magnitude * 10 + (*c - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) {
      break;
    }
  }
  const long long v = negative ? -magnitude : magnitude;
  if (v < INT_MIN || v > INT_MAX) {
    std::printf("%s: argument %s is out of range: n must fit in 32 bits\n", program, arg);
    std::exit(1);
  }
  *value = v;
  return true;
}

// n from the command line: the last argument that parses, else the default.
inline long long count_from_arguments(const char *program, int argc, char **argv, long long fallback) {
  long long n = fallback;
  for (int i = 1; i < argc; i++) {
    long long v;
    if (parse_count_argument(program, argv[i], &v)) {
      n = v;
    }
  }
  return n;
}

// The prime of the test problem: 87·2^56 + 1.
constexpr LONG P = 0x5700000000000001LL;

constexpr LONG kListMax = 49;        // the test roots are printed up to this count
constexpr LONG kPolynomialMax = 19;  // the test polynomial is printed up to this degree
constexpr LONG kTimedMin = 1000;     // the timing lines are printed above this count

// The first half of both programs: seeds the generator, reads n, prints n and
// the prime, draws n values (only to advance the generator, so that the shifts
// of the root finder depend on n), sets the test roots 1 … n into *A (a new
// array), sorts them, removes duplicates and prints their number and, when
// few, the roots. Returns the number k of distinct test roots.
inline LONG make_test_roots(const char *program, int argc, char **argv, LONG default_count,
                            LONG **A) {
  mult = 0x5851f42d4c957f2bULL;
  seed = 1;

  const LONG n = count_from_arguments(program, argc, argv, default_count);
  std::printf("n=%d\n", static_cast<int>(n));
  std::printf("p := %lld;\n", P);

  LONG *roots = array64s(n);
  for (LONG i = 0; i < n; i++) {
    roots[i] = rand64s(P);
  }
  for (LONG i = 0; i < n; i++) {
    roots[i] = i + 1;
  }
  sortvec64s(roots, n);
  const LONG k = compress(roots, n);
  std::printf("n-k = %d duplicates\n", static_cast<int>(n - k));
  if (k <= kListMax) {
    std::printf("A := ");
    vecprint64s(roots, static_cast<int>(k));
    std::puts(";");
  }
  *A = roots;
  return k;
}

}  // namespace graeffe::apps
