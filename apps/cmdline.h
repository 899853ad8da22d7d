// The command-line rule shared by the two programs: every argument is read as
// a signed decimal integer in the manner of sscanf's "%d" (leading blanks and
// a sign allowed, reading stops at the first non-digit), and the last argument
// that holds such a number gives n.
#pragma once

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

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

}  // namespace graeffe::apps
