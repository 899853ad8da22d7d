// The fuzz target of graeffe-roots' input: the parser on any bytes, fed in
// chunks of a size the input chooses, find_roots' validation on every input
// the parser accepts, and find_roots itself on the small ones, whose roots
// are checked by evaluation and, for small primes, against a search of the
// whole field, and whose multiplicities are checked by synthetic division.
// Any disagreement aborts.
//
// The first line of the rest also goes to parse_memory_limit (the text of
// GRAEFFE_MEMORY_LIMIT), compared with a reference reading of its grammar.
//
// Layout of an input: byte 0 chooses how the rest is read
//   bit 0      the plain form; its prime is the text of the first line, as
//              --prime takes it, and the coefficients follow
//   bit 1      the plain form lists the leading coefficient first
//   bits 2-7   the rest is fed in chunks of 1 + (byte 0 >> 2) bytes
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "graeffe/classic/field.h"
#include "graeffe/find_roots.h"
#include "graeffe_roots_input.h"

namespace {

using graeffe::LONG;
using namespace graeffe::apps;

// Factors searched up to this degree are solved.
constexpr LONG kSolveMaxDegree = 64;
// The whole field is searched when p·(deg f + 1) stays below this.
constexpr LONG kFieldSearchWork = LONG{1} << 20;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

LONG horner(const std::vector<LONG> &f, LONG x, LONG p) {
  LONG v = 0;
  for (std::size_t i = f.size(); i-- > 0;) {
    v = static_cast<LONG>((static_cast<unsigned __int128>(v) * static_cast<unsigned __int128>(x) +
                           static_cast<unsigned __int128>(f[i])) %
                          static_cast<unsigned __int128>(p));
  }
  return v;
}

// The exponent of (x − r) in f (coefficients in [0, p), f non-zero).
LONG multiplicity(std::vector<LONG> f, LONG r, LONG p) {
  while (!f.empty() && f.back() == 0) {
    f.pop_back();
  }
  LONG m = 0;
  for (;;) {
    // f = (x − r)·q + f(r), by Horner from the top.
    std::vector<LONG> q(f.size() - 1);
    LONG carry = 0;
    for (std::size_t i = f.size(); i-- > 1;) {
      carry = static_cast<LONG>((static_cast<unsigned __int128>(carry) * static_cast<unsigned __int128>(r) +
                                 static_cast<unsigned __int128>(f[i])) %
                                static_cast<unsigned __int128>(p));
      q[i - 1] = carry;
    }
    if (horner(f, r, p) != 0) {
      return m;
    }
    f = std::move(q);
    m++;
  }
}

void solve_and_compare(const ParsedInput &in, const graeffe::FindRootsPlan &plan) {
  graeffe::FindRootsOptions options;
  options.check = true;
  options.multiplicities = true;
  const graeffe::FindRootsResult result = graeffe::find_roots(in.coefficients, in.p, options);
  require(result.checked);
  require(std::is_sorted(result.roots.begin(), result.roots.end()));
  require(std::adjacent_find(result.roots.begin(), result.roots.end()) == result.roots.end());
  require(result.multiplicities.size() == result.roots.size());
  for (std::size_t i = 0; i < result.roots.size(); i++) {
    require(result.multiplicities[i] == multiplicity(in.coefficients, result.roots[i], in.p));
  }
  if (in.p > kFieldSearchWork / (plan.degree + 1)) {
    return;
  }
  std::vector<LONG> expected;
  for (LONG x = 0; x < in.p; x++) {
    if (horner(in.coefficients, x, in.p) == 0) {
      expected.push_back(x);
    }
  }
  require(result.roots == expected);
}

// parse_memory_limit against the grammar read here another way: digits, then
// nothing or one unit; the value, in 128 bits, from 1 to 2^63 − 1.
void compare_memory_limit(std::string_view text) {
  static constexpr std::pair<std::string_view, int> kUnits[] = {
      {"", 0},   {"K", 10},   {"M", 20},   {"G", 30},   {"T", 40},
      {"KiB", 10}, {"MiB", 20}, {"GiB", 30}, {"TiB", 40}};
  const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  int shift = -1;
  for (const auto &[unit, bits] : kUnits) {
    if (text.substr(digits) == unit) shift = bits;
  }
  unsigned __int128 value = 0;
  for (std::size_t i = 0; i < digits && value >> 64 == 0; i++) {
    value = 10 * value + static_cast<unsigned>(text[i] - '0');
  }
  const bool valid = digits > 0 && shift >= 0 && value >> 64 == 0 && value != 0 &&
                     (value << shift) < (static_cast<unsigned __int128>(1) << 63);
  try {
    const LONG bytes = graeffe::parse_memory_limit(text);
    require(valid && static_cast<unsigned __int128>(bytes) == value << shift);
  } catch (const std::invalid_argument &) {
    require(!valid);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const unsigned mode = data[0];
  std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
  compare_memory_limit(rest.substr(0, rest.find('\n')));
  InputForm form = InputForm::kNmodPoly;
  LONG p = 0;
  if (mode & 1) {
    const std::size_t eol = rest.find('\n');
    const PrimeValue prime = parse_prime_argument(rest.substr(0, eol));
    if (!prime.error.empty()) {
      require(prime.p == 0);
      return 0;
    }
    form = InputForm::kPlain;
    p = prime.p;
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
  }

  InputParser parser(form, p, (mode & 2) != 0, "<fuzz>");
  const std::size_t chunk = 1 + (mode >> 2);
  for (std::size_t at = 0; at < rest.size(); at += chunk) {
    if (!parser.feed(rest.data() + at, std::min(chunk, rest.size() - at))) {
      break;
    }
  }
  const ParsedInput in = parser.finish();
  if (!in.error.empty()) {
    require(in.coefficients.empty());
    return 0;
  }
  require(graeffe::isprime64s(static_cast<graeffe::UINT64>(in.p)));
  for (const LONG c : in.coefficients) {
    require(c >= 0 && c < in.p);
  }

  graeffe::FindRootsPlan plan;
  try {
    plan = graeffe::plan_find_roots(in.coefficients, in.p);
  } catch (const std::invalid_argument &) {
    return 0;
  }
  require(plan.degree < static_cast<LONG>(in.coefficients.size()));
  require(plan.zero_multiplicity + plan.search_degree <= plan.degree);
  if (plan.method == graeffe::RootMethod::kGraeffe) {
    require(plan.search_degree <= graeffe::graeffe_degree_limit(in.p));
    for (const LONG n : {plan.s, 2 * plan.s, plan.graeffe_size, plan.bluestein_size}) {
      require((in.p - 1) % n == 0);
    }
  }
  if (plan.search_degree <= kSolveMaxDegree) {
    solve_and_compare(in, plan);
  }
  return 0;
}
