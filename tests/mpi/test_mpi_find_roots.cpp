// graeffe::mpi::find_roots on every rank count it is run with (ctest runs it
// under mpirun with 1 to 4 ranks): the roots of known products, the same as
// find_roots on the whole polynomial, for several layouts of the blocks
// (balanced, an empty block, everything on the last rank, uneven); faults on
// one rank only refused on every rank with one message; and the transfers
// in pieces that carry counts above 2^31.
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collective.h"
#include "distributed_search.h"
#include "graeffe/find_roots.h"
#include "graeffe/mpi.h"

namespace {

using graeffe::LONG;
namespace gm = graeffe::mpi;

constexpr LONG kRoundsPrime = 4179340454199820289;  // 29·2^57 + 1
constexpr LONG kSmallOddPart = 7 * (LONG{1} << 26) + 1;
constexpr LONG kNoTwoPower = 1000000007;             // p − 1 = 2·500000003

int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

int world_size() {
  int n = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

LONG mulmod(LONG a, LONG b, LONG p) {
  return static_cast<LONG>(static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b) %
                           static_cast<unsigned __int128>(p));
}

// f·(x − r) in place, schoolbook (the independent reference of the roots).
void times_linear(std::vector<LONG> &f, LONG r, LONG p) {
  f.push_back(0);
  for (std::size_t i = f.size() - 1; i > 0; i--) {
    f[i] = (f[i - 1] + mulmod(p - r, f[i], p)) % p;
  }
  f[0] = mulmod(p - r, f[0], p);
}

LONG power_mod(LONG x, LONG n, LONG p) {
  LONG r = 1;
  for (; n > 0; n >>= 1, x = mulmod(x, x, p)) {
    if (n & 1) r = mulmod(r, x, p);
  }
  return r;
}

// f·(x² + c) in place.
void times_quadratic(std::vector<LONG> &f, LONG c, LONG p) {
  f.insert(f.begin(), 2, 0);
  for (std::size_t i = 0; i + 2 < f.size(); i++) {
    f[i] = (f[i] + mulmod(c, f[i + 2], p)) % p;
  }
}

struct PolyCase {
  const char *name;
  LONG p;
  std::vector<LONG> f;       // constant term first
  std::vector<LONG> roots;   // its distinct roots, sorted (the independent reference)
};

std::vector<PolyCase> poly_cases() {
  std::vector<PolyCase> cases;
  {  // degree 1001: divisible by none of 2, 3, 4
    PolyCase c{"product_1001_rounds_prime", kRoundsPrime, {1}, {}};
    for (LONG i = 1; i <= 1001; i++) {
      times_linear(c.f, i, c.p);
      c.roots.push_back(i);
    }
    cases.push_back(c);
  }
  {  // random distinct roots over a prime with p − 1 = 7·2^26: many rounds
    PolyCase c{"random_2999_small_odd_part", kSmallOddPart, {1}, {}};
    std::mt19937_64 random(27);
    std::set<LONG> roots;
    while (roots.size() < 2999) {
      roots.insert(static_cast<LONG>(random() % static_cast<std::uint64_t>(kSmallOddPart)));
    }
    for (const LONG r : roots) {
      times_linear(c.f, r, c.p);
    }
    c.roots.assign(roots.begin(), roots.end());
    cases.push_back(c);
  }
  {  // 500 random roots mod 12289 = 3·2^12 + 1: most cosets of the quotient
     // by values hold a root, so the quotients are gathered
    PolyCase c{"random_500_mod_12289", 12289, {1}, {}};
    std::mt19937_64 random(12289);
    std::set<LONG> roots;
    while (roots.size() < 500) {
      roots.insert(1 + static_cast<LONG>(random() % 12288));
    }
    for (const LONG r : roots) {
      times_linear(c.f, r, c.p);
    }
    c.roots.assign(roots.begin(), roots.end());
    cases.push_back(c);
  }
  {  // the splitting, with a rootless cofactor x² + 1 (p ≡ 3 mod 4)
    PolyCase c{"product_1601_rootless_cofactor_1e9_7", kNoTwoPower, {1}, {}};
    for (LONG i = 1; i <= 1601; i++) {
      times_linear(c.f, 3 * i, c.p);
      c.roots.push_back(3 * i);
    }
    times_quadratic(c.f, 1, c.p);
    cases.push_back(c);
  }
  {  // no root at all: (x² + 1)³(x² + 2)
    PolyCase c{"no_roots", kNoTwoPower, {1}, {}};
    for (const LONG q : {1, 1, 1, 2}) {
      times_quadratic(c.f, q, c.p);
    }
    cases.push_back(c);
  }
  {  // repeated roots and the root 0: x²(x − 1)³(x − 2)²(x − 5)
    PolyCase c{"repeated_and_zero_roots", kRoundsPrime, {0, 0, 1}, {0, 1, 2, 5}};
    for (const LONG r : {1, 1, 1, 2, 2, 5}) {
      times_linear(c.f, r, c.p);
    }
    cases.push_back(c);
  }
  {  // simple roots beside the square of 40 others (left, repeated, above a
     // gather degree of 64), a zero root and a rootless cofactor: the
     // product of 30 distinct x² − c, c not a square
    PolyCase c{"repeated_above_gather_rootless_cofactor", kRoundsPrime, {0, 1}, {0}};
    for (LONG i = 1; i <= 40; i++) {
      times_linear(c.f, i, c.p);
      times_linear(c.f, i, c.p);
    }
    for (LONG i = 1; i <= 700; i++) {
      times_linear(c.f, 1000 + 7 * i, c.p);
    }
    for (LONG i = 1; i <= 740; i++) {
      c.roots.push_back(i <= 40 ? i : 1000 + 7 * (i - 40));
    }
    for (LONG t = 2, n = 0; n < 30; t++) {
      if (power_mod(t, (c.p - 1) / 2, c.p) == c.p - 1) {
        times_quadratic(c.f, c.p - t, c.p);  // x² − t
        n++;
      }
    }
    cases.push_back(c);
  }
  {  // no root, and none on the grid: 60 distinct x² − c, c not a square
    PolyCase c{"no_roots_degree_120", kRoundsPrime, {1}, {}};
    for (LONG t = 3, n = 0; n < 60; t++) {
      if (power_mod(t, (c.p - 1) / 2, c.p) == c.p - 1) {
        times_quadratic(c.f, c.p - t, c.p);
        n++;
      }
    }
    cases.push_back(c);
  }
  {  // (x − 3)(x − 4) written with values outside [0, p) and zero leading
     // coefficients past the degree
    PolyCase c{"unreduced_with_zero_top", kRoundsPrime, {12 - kRoundsPrime, -7, 1 + kRoundsPrime, 0, 0, 0},
               {3, 4}};
    cases.push_back(c);
  }
  return cases;
}

// The block sizes of n coefficients on R ranks in a named layout.
using Layout = std::function<std::vector<LONG>(LONG n, int ranks)>;

std::vector<LONG> balanced(LONG n, int ranks) {
  std::vector<LONG> sizes;
  for (int r = 0; r < ranks; r++) sizes.push_back(gm::block_of(n, ranks, r).size);
  return sizes;
}

std::vector<std::pair<const char *, Layout>> layouts() {
  return {
      {"balanced", balanced},
      {"rank_1_empty",  // rank 1's balanced share on rank 0
       [](LONG n, int ranks) {
         std::vector<LONG> sizes = balanced(n, ranks);
         if (ranks > 1) {
           sizes[0] += sizes[1];
           sizes[1] = 0;
         }
         return sizes;
       }},
      {"all_on_last_rank",
       [](LONG n, int ranks) {
         std::vector<LONG> sizes(static_cast<std::size_t>(ranks), 0);
         sizes.back() = n;
         return sizes;
       }},
      {"uneven",  // rank r's share in proportion to (r + 1)³
       [](LONG n, int ranks) {
         LONG weight = 0;
         for (int r = 0; r < ranks; r++) weight += LONG{r + 1} * (r + 1) * (r + 1);
         std::vector<LONG> sizes;
         LONG below = 0, cut = 0;
         for (int r = 0; r < ranks; r++) {
           below += LONG{r + 1} * (r + 1) * (r + 1);
           const LONG next = n * below / weight;
           sizes.push_back(next - cut);
           cut = next;
         }
         return sizes;
       }},
  };
}

// Every rank's slice, concatenated in rank order, on every rank.
std::vector<LONG> all_slices(const gm::FindRootsResult &r) {
  const int ranks = world_size();
  int mine = static_cast<int>(r.roots.size());
  std::vector<int> counts(static_cast<std::size_t>(ranks)), displacements(static_cast<std::size_t>(ranks));
  MPI_Allgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  for (int q = 1; q < ranks; q++) displacements[q] = displacements[q - 1] + counts[q - 1];
  std::vector<LONG> all(static_cast<std::size_t>(displacements.back() + counts.back()));
  MPI_Allgatherv(r.roots.data(), mine, MPI_INT64_T, all.data(), counts.data(), displacements.data(),
                 MPI_INT64_T, MPI_COMM_WORLD);
  return all;
}

// Each case gathered to one rank (the default for these sizes), and with the
// rounds spread over the ranks down to degree 64.
TEST(MpiFindRoots, SameRootsAsFindRootsForEveryLayout) {
  const int rank = world_rank(), ranks = world_size();
  for (const PolyCase &c : poly_cases()) {
    const graeffe::FindRootsResult serial = graeffe::find_roots(c.f, c.p);
    ASSERT_EQ(serial.roots, c.roots) << c.name;
    for (const auto &[layout_name, layout] : layouts()) {
     for (const LONG gather_degree : {LONG{0}, LONG{64}}) {
      const graeffe::mpi_detail::GatherDegreeScope gather(gather_degree);
      SCOPED_TRACE(std::string(c.name) + ", " + layout_name + ", " + std::to_string(ranks) + " ranks, gather degree " +
                   std::to_string(gather_degree));
      const std::vector<LONG> sizes = layout(static_cast<LONG>(c.f.size()), ranks);
      LONG first = 0;
      for (int q = 0; q < rank; q++) first += sizes[static_cast<std::size_t>(q)];
      const std::span<const LONG> block(c.f.data() + first, static_cast<std::size_t>(sizes[rank]));
      gm::FindRootsOptions options;
      options.workers = 2;
      options.check = true;
      int rounds = 0;  // spread over the ranks
      options.progress = [&](const char *line) { rounds += std::string(line).starts_with("mpi round"); };
      const gm::FindRootsResult r =
          gm::find_roots(MPI_COMM_WORLD, block, first, static_cast<LONG>(c.f.size()) - 1, c.p, options);
      EXPECT_EQ(rounds > 0, gather_degree > 0 && serial.plan.method == graeffe::RootMethod::kGraeffe &&
                                serial.plan.search_degree > gather_degree);
      if (rounds > 0 && serial.plan.zero_multiplicity == 0) {
        EXPECT_EQ(r.memory_bytes, gm::find_roots_memory_bytes(serial.plan.degree, c.p, ranks, rank, options));
      }
      EXPECT_EQ(all_slices(r), c.roots);
      EXPECT_EQ(r.root_count, static_cast<LONG>(c.roots.size()));
      const gm::BlockRange slice = gm::block_of(r.root_count, ranks, rank);
      EXPECT_EQ(r.first_root, slice.first);
      EXPECT_EQ(static_cast<LONG>(r.roots.size()), slice.size);
      EXPECT_EQ(r.plan.method, serial.plan.method);
      EXPECT_EQ(r.plan.degree, serial.plan.degree);
      EXPECT_EQ(r.plan.zero_multiplicity, serial.plan.zero_multiplicity);
      EXPECT_EQ(r.plan.s, serial.plan.s);
      EXPECT_TRUE(r.checked);
     }
    }
  }
}

// A fault on one rank (the last) or in the layout: every rank throws
// std::invalid_argument with the same message, which names the fault.
struct FaultCase {
  const char *name;
  const char *message_part;
  bool needs_two_ranks;
  // Changes this rank's arguments (the last rank is `last`).
  std::function<void(bool last, LONG &first, LONG &degree, LONG &p, gm::FindRootsOptions &)> spoil;
};

TEST(MpiFindRoots, FaultOnOneRankRefusedOnEveryRank) {
  const int rank = world_rank(), ranks = world_size();
  const bool last = rank == ranks - 1;
  std::vector<LONG> f(2001, 1);  // 1 + x + … + x^2000
  const std::vector<FaultCase> cases = {
      {"bad_prime", "p = 15", false, [](bool l, LONG &, LONG &, LONG &p, auto &) { if (l) p = 15; }},
      {"other_prime", "rank 0 has p = ", true, [](bool l, LONG &, LONG &, LONG &p, auto &) { if (l) p = kNoTwoPower; }},
      {"other_degree", "rank 0 has degree", true, [](bool l, LONG &, LONG &d, LONG &, auto &) { if (l) d++; }},
      {"gap", "its block starts at coefficient", false, [](bool l, LONG &first, LONG &, LONG &, auto &) { if (l) first++; }},
      {"too_many_coefficients", "the blocks hold 2001 coefficients, but degree 1999", false,
       [](bool, LONG &, LONG &d, LONG &, auto &) { d--; }},
      {"workers", "workers must be from 1", false, [](bool l, LONG &, LONG &, LONG &, auto &o) { if (l) o.workers = 0; }},
      {"memory_limit", "searching degree 2000 needs about", false,
       [](bool, LONG &, LONG &, LONG &, auto &o) { o.memory_limit = 4096; }},
      {"memory_limit_not_spread", "(it cannot be spread over the ranks: p - 1 has too small a power of two", false,
       [](bool, LONG &, LONG &, LONG &p, auto &o) { p = kNoTwoPower; o.memory_limit = 4096; }},
  };
  for (const FaultCase &c : cases) {
   for (const LONG gather_degree : {LONG{0}, LONG{64}}) {
    const graeffe::mpi_detail::GatherDegreeScope gather(gather_degree);
    if (c.needs_two_ranks && ranks < 2) continue;
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(ranks) + " ranks, gather degree " +
                 std::to_string(gather_degree));
    const gm::BlockRange block = gm::block_of(static_cast<LONG>(f.size()), ranks, rank);
    LONG first = block.first, degree = 2000, p = kRoundsPrime;
    gm::FindRootsOptions options;
    c.spoil(last, first, degree, p, options);
    std::string message;
    try {
      gm::find_roots(MPI_COMM_WORLD, std::span<const LONG>(f).subspan(block.first, block.size), first, degree, p,
                     options);
    } catch (const std::invalid_argument &e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    // The same message on every rank: rank 0's, compared here.
    int length = static_cast<int>(message.size());
    MPI_Bcast(&length, 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::string first_message(static_cast<std::size_t>(length), ' ');
    if (rank == 0) first_message = message;
    MPI_Bcast(first_message.data(), length, MPI_CHAR, 0, MPI_COMM_WORLD);
    EXPECT_EQ(message, first_message);
   }
  }
  // The zero polynomial, refused by the search on rank 0 for every rank.
  const std::vector<LONG> zero(7, kRoundsPrime);
  const gm::BlockRange block = gm::block_of(7, ranks, rank);
  EXPECT_THROW(gm::find_roots(MPI_COMM_WORLD, std::span<const LONG>(zero).subspan(block.first, block.size),
                              block.first, 6, kRoundsPrime),
               std::invalid_argument);
}

// The transfers in pieces of 3 words: blocks of 0 to 10 words, gathered,
// sent back and shifted by one rank unchanged.
TEST(MpiFindRoots, TransfersInPieces) {
  const int rank = world_rank(), ranks = world_size();
  std::vector<LONG> sizes, all;
  for (int q = 0; q < ranks; q++) {
    sizes.push_back((3 * q + 1) % 11);
    for (LONG i = 0; i < sizes.back(); i++) all.push_back(1000 * q + i);
  }
  LONG first = 0;
  for (int q = 0; q < rank; q++) first += sizes[static_cast<std::size_t>(q)];
  const std::vector<LONG> mine(all.begin() + first, all.begin() + first + sizes[rank]);
  std::vector<LONG> gathered(rank == 0 ? all.size() : 0);
  graeffe::mpi_detail::gather_words(MPI_COMM_WORLD, 0, mine, gathered, 3);
  if (rank == 0) {
    EXPECT_EQ(gathered, all);
  }
  std::vector<LONG> back(mine.size());
  graeffe::mpi_detail::scatter_words(MPI_COMM_WORLD, 0, gathered, sizes, back, 3);
  EXPECT_EQ(back, mine);
  // A shift: each rank's block to the next rank, the previous rank's block in.
  const int next = (rank + 1) % ranks, previous = (rank + ranks - 1) % ranks;
  std::vector<LONG> shifted(static_cast<std::size_t>(sizes[static_cast<std::size_t>(previous)]));
  graeffe::mpi_detail::exchange_words(MPI_COMM_WORLD, next, mine.data(), static_cast<LONG>(mine.size()), previous,
                                      shifted.data(), static_cast<LONG>(shifted.size()), 3);
  LONG previous_first = 0;
  for (int q = 0; q < previous; q++) previous_first += sizes[static_cast<std::size_t>(q)];
  EXPECT_EQ(shifted, std::vector<LONG>(all.begin() + previous_first, all.begin() + previous_first + shifted.size()));
}

TEST(MpiFindRoots, BlocksTileInOrder) {
  for (const LONG n : {LONG{0}, LONG{1}, LONG{7}, LONG{1} << 62}) {
    for (int ranks = 1; ranks <= 5; ranks++) {
      LONG end = 0;
      for (int r = 0; r < ranks; r++) {
        const gm::BlockRange b = gm::block_of(n, ranks, r);
        EXPECT_EQ(b.first, end);
        EXPECT_LE(b.size, n / ranks + 1);
        EXPECT_GE(b.size, n / ranks);
        end += b.size;
      }
      EXPECT_EQ(end, n);
    }
  }
}

}  // namespace
