// The fuzz target of find_roots_batch's flat layout: any offsets over any
// coefficients. A layout whose offsets are not non-decreasing positions
// within the array must throw std::invalid_argument and nothing else; a
// sound one gives one entry per polynomial, each the same as find_roots on
// its slice (the same roots and multiplicities, or the same message), and,
// over small primes, the roots a search of the whole field finds. Any
// disagreement aborts.
//
// Layout of an input:
//   byte 0     bits 0-2 the prime (kPrimes), bit 3 two workers, bit 4 the
//              multiplicities, bit 5 the check
//   byte 1     the number of offsets, byte 1 mod 16
//   then       one byte per offset: below 0xF8 the position itself, from
//              0xF8 one near the array's end (kSizeRelative), from 0xFC
//              one far outside it (kExtremeOffsets)
//   the rest   the coefficients, one byte each: 0xFF is −1, 0xFE is p
//              (both reduced by find_roots), any other the byte mod p
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/batch.h"
#include "graeffe/find_roots.h"

namespace {

using graeffe::LONG;

// 4 and 1 are not primes: every entry then holds find_roots' refusal.
constexpr LONG kPrimes[] = {2, 3, 17, 257, 998244353, (LONG{1} << 61) - 1, 4, 1};

// Offsets at the array's end (its size plus these) and far outside it.
constexpr LONG kSizeRelative[] = {0, 1, -1, 2};
constexpr LONG kExtremeOffsets[] = {-1, std::numeric_limits<LONG>::min(),
                                    std::numeric_limits<LONG>::max(), LONG{1} << 32};

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// f(x) mod p, the coefficients (any words) reduced first.
LONG horner(std::span<const LONG> f, LONG x, LONG p) {
  __int128 v = 0;
  for (std::size_t i = f.size(); i-- > 0;) {
    v = (v * x + f[i] % p + p) % p;
  }
  return static_cast<LONG>(v);
}

// The layout rule read directly: offsets[i] within [offsets[i − 1], size],
// the first within [0, size].
bool sound_layout(const std::vector<LONG> &offsets, std::size_t size) {
  LONG lower = 0;
  for (const LONG offset : offsets) {
    if (offset < lower || offset > static_cast<LONG>(size)) {
      return false;
    }
    lower = offset;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const unsigned mode = data[0];
  const LONG p = kPrimes[mode & 7];
  graeffe::FindRootsOptions options;
  options.workers = (mode & 8) ? 2 : 1;
  options.multiplicities = (mode & 16) != 0;
  options.check = (mode & 32) != 0;

  const std::size_t offset_count = std::min<std::size_t>(data[1] % 16, size - 2);
  const std::uint8_t *offset_bytes = data + 2;
  std::vector<LONG> coefficients;
  for (std::size_t i = 2 + offset_count; i < size; i++) {
    coefficients.push_back(data[i] == 0xFF   ? -1
                           : data[i] == 0xFE ? p
                                             : static_cast<LONG>(data[i]) % p);
  }
  std::vector<LONG> offsets;
  for (std::size_t i = 0; i < offset_count; i++) {
    const unsigned b = offset_bytes[i];
    offsets.push_back(b < 0xF8   ? static_cast<LONG>(b)
                      : b < 0xFC ? static_cast<LONG>(coefficients.size()) + kSizeRelative[b - 0xF8]
                                 : kExtremeOffsets[b - 0xFC]);
  }

  std::vector<graeffe::FindRootsBatchEntry> entries;
  try {
    entries = graeffe::find_roots_batch(coefficients, offsets, p, options);
  } catch (const std::invalid_argument &) {
    require(!sound_layout(offsets, coefficients.size()));
    return 0;
  }
  require(sound_layout(offsets, coefficients.size()));
  require(entries.size() == (offsets.empty() ? 0 : offsets.size() - 1));

  graeffe::FindRootsOptions one = options;
  one.workers = 1;
  for (std::size_t i = 0; i < entries.size(); i++) {
    const std::span<const LONG> slice = std::span<const LONG>(coefficients)
                                            .subspan(static_cast<std::size_t>(offsets[i]),
                                                     static_cast<std::size_t>(offsets[i + 1] - offsets[i]));
    const graeffe::FindRootsBatchEntry &entry = entries[i];
    require(entry.ok() == entry.message.empty());
    try {
      const graeffe::FindRootsResult alone = graeffe::find_roots(slice, p, one);
      require(entry.ok() && entry.result.roots == alone.roots &&
              entry.result.multiplicities == alone.multiplicities);
    } catch (const std::exception &e) {
      require(!entry.ok() && entry.message == e.what());
      continue;
    }
    if (p < 1024) {
      std::vector<LONG> expected;
      for (LONG x = 0; x < p; x++) {
        if (horner(slice, x, p) == 0) {
          expected.push_back(x);
        }
      }
      require(entry.result.roots == expected);
    }
  }
  return 0;
}
