// The fuzz target of the binary form's header reader (graeffe_roots_binary.h),
// against a reading of the format written here another way: a header is
// accepted exactly when it has the magic, version 1, a prime below 2^63, a
// degree below the bound, and a file of exactly 32 + 8·(d + 1) bytes; an
// accepted header, written back, gives the same 32 bytes.
//
// Layout of an input: bytes 0–7 the file's size (little-endian, any signed
// value), the rest the first bytes of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graeffe/find_roots.h"
#include "graeffe_roots_binary.h"

namespace {

using graeffe::LONG;
using graeffe::UINT64;
using namespace graeffe::apps;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

UINT64 word_at(const std::uint8_t *bytes) {
  UINT64 w = 0;
  for (int i = 7; i >= 0; i--) w = w << 8 | bytes[i];
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 8) {
    return 0;
  }
  const LONG file_size = static_cast<LONG>(word_at(data));
  const std::uint8_t *bytes = data + 8;
  const std::size_t n = size - 8;
  const BinaryHeader h = parse_binary_header(bytes, n, file_size);

  bool valid = n >= 32 && file_size >= 32 && std::memcmp(bytes, "\x89GRAEFFE", 8) == 0 && word_at(bytes + 8) == 1;
  const UINT64 p = valid ? word_at(bytes + 16) : 0, degree = valid ? word_at(bytes + 24) : 0;
  valid = valid && p < (UINT64{1} << 63) && graeffe::isprime64s(p) && degree < (UINT64{1} << 59) &&
          static_cast<unsigned __int128>(file_size) == 32 + 8 * (static_cast<unsigned __int128>(degree) + 1);
  require(valid == h.error.empty());
  if (valid) {
    require(h.p == static_cast<LONG>(p) && h.degree == static_cast<LONG>(degree));
    unsigned char written[32];
    write_binary_header(h.p, h.degree, written);
    require(std::memcmp(written, bytes, 32) == 0);
  } else {
    require(h.p == 0 && h.degree == 0);
  }
  return 0;
}
