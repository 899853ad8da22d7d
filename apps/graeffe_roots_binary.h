// The binary form of a polynomial over Z/pZ, for large degrees: a file that
// every rank of graeffe-roots-mpi reads its own words of, at offsets it can
// compute, with no parsing.
//
//   bytes 0–7     the magic: 0x89 'G' 'R' 'A' 'E' 'F' 'F' 'E' (0x89 is no
//                 text: a binary file is never taken for a text one)
//   bytes 8–15    the version, 1
//   bytes 16–23   the prime p, a prime below 2^63
//   bytes 24–31   the degree d (d + 1 coefficients follow)
//   bytes 32–…    c_0, c_1, …, c_d, constant term first, each in [0, p)
//
// Every field is a little-endian unsigned 64-bit word; the file is exactly
// 32 + 8·(d + 1) bytes long.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "graeffe/classic/field.h"
#include "graeffe/find_roots.h"

namespace graeffe::apps {

inline constexpr unsigned char kBinaryMagic[8] = {0x89, 'G', 'R', 'A', 'E', 'F', 'F', 'E'};
inline constexpr UINT64 kBinaryVersion = 1;
inline constexpr LONG kBinaryHeaderBytes = 32;
// The most coefficients a binary file may declare: its size in bytes stays
// below 2^63.
inline constexpr LONG kBinaryMaxCoefficients = (LONG{1} << 59);

inline UINT64 load_little_endian(const unsigned char *bytes) {
  UINT64 word = 0;
  std::memcpy(&word, bytes, 8);
  return std::endian::native == std::endian::little ? word : __builtin_bswap64(word);
}

inline void store_little_endian(UINT64 word, unsigned char *bytes) {
  word = std::endian::native == std::endian::little ? word : __builtin_bswap64(word);
  std::memcpy(bytes, &word, 8);
}

// Whether the file starts with the magic (size: the bytes available).
inline bool has_binary_magic(const unsigned char *bytes, std::size_t size) {
  return size >= sizeof kBinaryMagic && std::memcmp(bytes, kBinaryMagic, sizeof kBinaryMagic) == 0;
}

struct BinaryHeader {
  LONG p = 0;
  LONG degree = 0;
  std::string error;  // "the header: …" or about the file's size; empty when the header is good
};

// Reads the header from the first `size` bytes of a file of file_size bytes
// (size >= min(file_size, 32)): the magic, the version, a prime below 2^63,
// a degree whose coefficients fit, and a file of exactly their size.
inline BinaryHeader parse_binary_header(const unsigned char *bytes, std::size_t size, LONG file_size) {
  BinaryHeader h;
  if (file_size < kBinaryHeaderBytes || size < static_cast<std::size_t>(kBinaryHeaderBytes)) {
    h.error = "the file ends inside the binary header (" + std::to_string(file_size) + " of its " +
              std::to_string(kBinaryHeaderBytes) + " bytes)";
    return h;
  }
  if (!has_binary_magic(bytes, size)) {
    h.error = "the header: the magic bytes are not those of the binary form";
    return h;
  }
  if (const UINT64 version = load_little_endian(bytes + 8); version != kBinaryVersion) {
    h.error = "the header: version " + std::to_string(version) + " is not " +
              std::to_string(kBinaryVersion) + ", the one this program reads";
    return h;
  }
  const UINT64 p = load_little_endian(bytes + 16);
  if (p >> 63 != 0) {
    h.error = "the header: the prime: " + std::to_string(p) + " is out of range: p must be a prime below 2^63";
    return h;
  }
  try {
    validate_find_roots_prime(static_cast<LONG>(p));
  } catch (const std::invalid_argument &e) {
    h.error = std::string("the header: the prime: ") + e.what();
    return h;
  }
  const UINT64 degree = load_little_endian(bytes + 24);
  if (degree >= static_cast<UINT64>(kBinaryMaxCoefficients)) {
    h.error = "the header: degree " + std::to_string(degree) + " is out of range (0 to " +
              std::to_string(kBinaryMaxCoefficients - 1) + ")";
    return h;
  }
  const LONG words = (file_size - kBinaryHeaderBytes) / 8;
  const LONG wanted = static_cast<LONG>(degree) + 1;
  if (words != wanted || (file_size - kBinaryHeaderBytes) % 8 != 0) {
    h.error = "the file holds " + std::to_string(file_size - kBinaryHeaderBytes) +
              " bytes of coefficients, but degree " + std::to_string(degree) + " needs " +
              std::to_string(8 * wanted);
    return h;
  }
  h.p = static_cast<LONG>(p);
  h.degree = static_cast<LONG>(degree);
  return h;
}

// The header of a polynomial of degree d over p, in bytes[0 … 31].
inline void write_binary_header(LONG p, LONG degree, unsigned char *bytes) {
  std::memcpy(bytes, kBinaryMagic, sizeof kBinaryMagic);
  store_little_endian(kBinaryVersion, bytes + 8);
  store_little_endian(static_cast<UINT64>(p), bytes + 16);
  store_little_endian(static_cast<UINT64>(degree), bytes + 24);
}

}  // namespace graeffe::apps
