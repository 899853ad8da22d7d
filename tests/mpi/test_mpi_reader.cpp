// The parallel text reader of graeffe-roots-mpi against the serial reader of
// graeffe-roots (parse_input) on the same bytes: the same coefficients, in
// rank order, and the same first fault with its line and field, on every
// rank. Each text is also read after 1 to 7 leading blanks, which moves every
// token across the ranks' byte boundaries. Then the binary reader on the
// bytes its writer makes, and its faults.
#include <mpi.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graeffe_roots_binary.h"
#include "graeffe_roots_input.h"
#include "graeffe_roots_mpi_io.h"

namespace {

using graeffe::LONG;
using namespace graeffe::apps;

constexpr LONG kP = 6269010681299730433;  // 87·2^56 + 1

int world_size() {
  int n = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

ReadAt reader_of(const std::string &bytes) {
  return [&bytes](LONG offset, char *out, std::size_t n) -> LONG {
    if (offset >= static_cast<LONG>(bytes.size())) return 0;
    const std::size_t k = std::min(n, bytes.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes.data() + offset, k, out);
    return static_cast<LONG>(k);
  };
}

// Every rank's block, concatenated in rank order, on every rank; and whether
// the blocks' first indices follow each other.
std::vector<LONG> all_blocks(const DistributedInput &in, bool *tiled) {
  const int ranks = world_size();
  int mine = static_cast<int>(in.coefficients.size());
  std::vector<int> counts(ranks), displacements(ranks);
  MPI_Allgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  std::vector<LONG> firsts(ranks);
  MPI_Allgather(&in.first_index, 1, MPI_INT64_T, firsts.data(), 1, MPI_INT64_T, MPI_COMM_WORLD);
  *tiled = firsts[0] == 0;
  for (int q = 1; q < ranks; q++) {
    displacements[q] = displacements[q - 1] + counts[q - 1];
    *tiled = *tiled && firsts[q] == displacements[q];
  }
  std::vector<LONG> all(displacements.back() + counts.back());
  MPI_Allgatherv(in.coefficients.data(), mine, MPI_INT64_T, all.data(), counts.data(), displacements.data(),
                 MPI_INT64_T, MPI_COMM_WORLD);
  return all;
}

struct TextCase {
  const char *name;
  std::string text;
  InputForm form = InputForm::kNmodPoly;
  bool leading_first = false;
};

// A long input with blanks of every kind between its tokens (fixed seed),
// and the same with one bad token, a value out of range, or text after it.
std::string random_nmod_text(int n, const char *spoil, int spoil_at) {
  std::mt19937_64 random(2027);
  const char *blanks[] = {" ", "  ", "\n", "\t", "\r\n", " \n\n "};
  std::string text = std::to_string(n) + "\n" + std::to_string(kP) + "\n";
  for (int i = 0; i < n; i++) {
    text += i == spoil_at ? std::string(spoil) : std::to_string(random() % (kP + 1000) - 500);
    text += blanks[random() % 6];
  }
  return text;
}

std::vector<TextCase> text_cases() {
  const std::string p = std::to_string(kP);
  return {
      {"cubic", "4 " + p + "  6269010681299730427 11 6269010681299730427 1\n"},
      {"lines_and_long_tokens",
       "\n\n 5\n" + p + "\n 000000000000000000000000000000000000000000001 -2\n\n3\t18446744073709551615 \r\n-9223372036854775808"},
      {"zero_length", "0 " + p + "\n"},
      {"no_trailing_blank", "2 7 3 4"},
      {"random_3000", random_nmod_text(3000, "", -1)},
      {"bad_token_late", random_nmod_text(3000, "12x4", 2500)},
      {"long_bad_token", random_nmod_text(3000, std::string(300, 'a').c_str(), 1700)},
      {"out_of_range", random_nmod_text(3000, "18446744073709551616", 900)},
      {"bad_token_early", random_nmod_text(3000, "-", 3)},
      {"trailing_text", random_nmod_text(3000, "", -1) + " 17 x\n"},
      {"fewer_than_declared", "6 " + p + "\n1 2\n3\n\n"},
      {"fewer_none", "6 " + p + "\n\n"},
      {"empty", ""},
      {"blanks_only", " \n \n\t "},
      {"ends_before_prime", "\n7 \n"},
      {"bad_length", "-3 7 1 2 3"},
      {"bad_prime", "3 15 1 2 1"},
      {"plain", "-6 11 -6 1\n", InputForm::kPlain},
      {"plain_leading_first", random_nmod_text(1000, "", -1), InputForm::kPlain, true},
      {"plain_bad_token", random_nmod_text(1000, "0x10", 600), InputForm::kPlain},
      {"plain_empty", "\n", InputForm::kPlain},
  };
}

TEST(MpiReader, TextSameAsSerialReader) {
  for (const TextCase &c : text_cases()) {
    for (int shift = 0; shift < 8; shift++) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(shift) + " blanks on " +
                   std::to_string(world_size()) + " ranks");
      const std::string text = std::string(shift, ' ') + c.text;
      const LONG p = c.form == InputForm::kPlain ? kP : 0;
      const ParsedInput serial = parse_input(text, c.form, p, c.leading_first, "<in>");
      const DistributedInput in = read_text_parallel(MPI_COMM_WORLD, reader_of(text),
                                                     static_cast<LONG>(text.size()), c.form, p, c.leading_first, "<in>");
      EXPECT_EQ(in.error, serial.error);
      EXPECT_FALSE(in.read_failed);
      bool tiled = false;
      const std::vector<LONG> all = all_blocks(in, &tiled);
      EXPECT_EQ(all, serial.coefficients);
      if (serial.error.empty()) {
        EXPECT_TRUE(tiled);
        EXPECT_EQ(in.degree, static_cast<LONG>(serial.coefficients.size()) - 1);
        EXPECT_EQ(in.p, serial.p);
      }
    }
  }
}

// The binary form: what binary_block writes, read back by word ranges; a
// word not below p and a short file refused on every rank.
TEST(MpiReader, BinaryRoundTripAndFaults) {
  const LONG p = 1000000007;
  std::vector<LONG> f(1001);
  for (LONG i = 0; i <= 1000; i++) f[i] = (i * i * 7919 + 3) % p;
  std::string file;
  binary_block(f, true, p, 1000).produce([&](std::string_view piece) { file += piece; });
  ASSERT_EQ(static_cast<LONG>(file.size()), kBinaryHeaderBytes + 8 * 1001);

  DistributedInput in = read_binary_parallel(MPI_COMM_WORLD, reader_of(file), static_cast<LONG>(file.size()), "<b>");
  bool tiled = false;
  EXPECT_EQ(in.error, "");
  EXPECT_EQ(all_blocks(in, &tiled), f);
  EXPECT_TRUE(tiled);
  EXPECT_EQ(in.degree, 1000);
  EXPECT_EQ(in.p, p);

  std::string bad = file;
  store_little_endian(static_cast<graeffe::UINT64>(p), reinterpret_cast<unsigned char *>(bad.data()) + kBinaryHeaderBytes + 8 * 777);
  in = read_binary_parallel(MPI_COMM_WORLD, reader_of(bad), static_cast<LONG>(bad.size()), "<b>");
  EXPECT_EQ(in.error, "<b>: coefficient number 778: 1000000007 is not below p = 1000000007 (a coefficient of the binary form is a word in [0, p))");

  const std::string short_file = file.substr(0, file.size() - 8);
  in = read_binary_parallel(MPI_COMM_WORLD, reader_of(short_file), static_cast<LONG>(short_file.size()), "<b>");
  EXPECT_EQ(in.error, "<b>: the file holds 8000 bytes of coefficients, but degree 1000 needs 8008");
}

}  // namespace
