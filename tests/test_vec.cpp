// Arrays and vectors: allocation failures, printing, sorting against the
// standard sort, de-duplication, and the element-wise kernels against
// 128-bit products.
#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "graeffe/classic/vec.h"
#include "test_util.h"

using namespace graeffe;
using graeffe::testing::kP;
using graeffe::testing::ref_mul;

namespace {

// The printer is a parameter because the vec printers read n as a length and the pol printers read
// it as a degree, where -1 means the zero polynomial.
std::string printed(void (*print)(const LONG *, int), const std::vector<LONG> &v, int n) {
  ::testing::internal::CaptureStdout();
  print(v.data(), n);
  return ::testing::internal::GetCapturedStdout();
}

TEST(Arrays, Array64sFailures) {
  EXPECT_FAILS_WITH_LINE(array64s(-1), "array64s: n=-1 must be >= 0");
  // 2^60 elements of 8 bytes ask for 2^63 bytes, more than malloc can grant.
  EXPECT_FAILS_WITH_LINE(array64s(LONG{1} << 60), "array64s: malloc failed");
  // Length 0 must still give a non-null pointer that free accepts, which malloc(0) alone does not
  // promise on every platform.
  LONG *empty = array64s(0);
  EXPECT_NE(empty, nullptr);
  std::free(empty);
}

// Inside an AllocationFailureThrows scope a failed allocation throws
// std::bad_alloc; outside it still stops the program with its line. An
// injected failure fails exactly the allocation it names.
TEST(Arrays, FailedAllocationThrowsInsideAScope) {
  {
    const AllocationFailureThrows throwing;
    EXPECT_THROW(array64s(LONG{1} << 60), std::bad_alloc);
    EXPECT_THROW(array64s(LONG{1} << 61), std::bad_alloc);  // 2^64 bytes: no wrap to 0
    // The count is how many allocations succeed first: the one for `first` passes, the next
    // throws, and the one for `after` passes because the injection is spent.
    failallocationafter(1);
    const WorkArray first(4);
    EXPECT_THROW(array64s(4), std::bad_alloc);
    const WorkArray after(4);
    EXPECT_NE(static_cast<LONG *>(first), nullptr);
    EXPECT_NE(static_cast<LONG *>(after), nullptr);
  }
  EXPECT_FAILS_WITH_LINE(
      {
        failallocationafter(0);
        array64s(4);
      },
      "array64s: malloc failed");
}

TEST(Arrays, Printing) {
  EXPECT_EQ(printed(vecprint64s, {}, 0), "[];\n");
  EXPECT_EQ(printed(vecprint64s, {42}, 1), "[42];\n");
  EXPECT_EQ(printed(vecprint64s, {1, 2, 3}, 3), "[1, 2, 3];\n");
  EXPECT_EQ(printed(polprint64s, {}, -1), "0;\n");
  EXPECT_EQ(printed(polprint64s, {7}, 0), "7;\n");
  // Terms run from the highest degree down and zero terms are skipped, but the constant is printed
  // even when it is 0.
  EXPECT_EQ(printed(polprint64s, {0, 0, 1}, 2), "1*x^2+0;\n");
  EXPECT_EQ(printed(polprint64s, {0, 5, 0, 1}, 3), "1*x^3+5*x^1+0;\n");
}

TEST(Arrays, CopyFillCompare) {
  std::vector<LONG> a = {1, 2, 3, 4}, b(4, 9);
  // Degree 3 means four coefficients, so the 9 in b[3] must be replaced as well.
  polcopy64s(a.data(), 3, b.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(polequal64s(a.data(), b.data(), 3), 1);
  // Only the last entry differs now, so length 4 sees the change and length 3 does not.
  b[3] = 0;
  EXPECT_EQ(vecequal64s(a.data(), b.data(), 4), 0);
  EXPECT_EQ(vecequal64s(a.data(), b.data(), 3), 1);
  EXPECT_EQ(vecequal64s(a.data(), b.data(), 0), 1);
  EXPECT_EQ(polequal64s(a.data(), b.data(), -1), 1);
  vecfill64s(5, b.data(), 2);
  EXPECT_EQ(b, (std::vector<LONG>{5, 5, 3, 0}));
  // A forward copy may overlap when the target starts before the source.
  polcopy64s(a.data() + 1, 2, a.data());
  // Degree 2 moves three entries down by one, and a[3] keeps its old 4.
  EXPECT_EQ(a, (std::vector<LONG>{2, 3, 4, 4}));
}

TEST(Sorting, MatchesStandardSort) {
  std::mt19937_64 gen(5);
  for (const LONG n : {0, 1, 2, 39, 40, 41, 100, 1000, 100000}) {
    std::vector<LONG> v(static_cast<std::size_t>(n));
    for (auto &x : v) {
      // The remainder is unsigned, 0 to 999, so it is cast before the subtraction, giving -500 to
      // 499.
      x = static_cast<LONG>(gen() % 1000) - 500;  // many duplicates, negatives
    }
    std::vector<LONG> want = v;
    std::sort(want.begin(), want.end());
    sortvec64s(v.data(), n);
    EXPECT_EQ(v, want) << "n=" << n;
  }
  // Already sorted input, as the programs pass it.
  std::vector<LONG> sorted(50000);
  for (std::size_t i = 0; i < sorted.size(); i++) {
    sorted[i] = static_cast<LONG>(i + 1);
  }
  std::vector<LONG> copy = sorted;
  sortvec64s(copy.data(), static_cast<LONG>(copy.size()));
  EXPECT_EQ(copy, sorted);
}

// sort_words against std::sort, serially and on pools of 2 and 5 workers:
// field elements spread over [0, p) (the bucket sort), values in a few
// clusters and all equal (the merging of sorted pieces, an odd number of runs
// among them), the full signed range, and lengths of no piece or one.
TEST(Sorting, SortWordsMatchesStandardSort) {
  std::mt19937_64 gen(7);
  const auto values = [&](LONG n, auto draw) {
    std::vector<LONG> v(static_cast<std::size_t>(n));
    for (auto &x : v) x = draw();
    return v;
  };
  const std::vector<std::pair<const char *, std::vector<LONG>>> cases = {
      {"empty", {}},
      {"one", {42}},
      {"field elements", values(300000, [&] { return static_cast<LONG>(gen() % kP); })},
      {"clusters", values(250001, [&] { return static_cast<LONG>(gen() % 3) * 1000000007; })},
      {"equal", values(100000, [] { return LONG{5}; })},
      {"signed", values(200000, [&] { return static_cast<LONG>(gen()); })},
  };
  for (const int workers : {1, 2, 5}) {
    with_exec(workers, [&](const Exec &ex) {
      for (const auto &[name, input] : cases) {
        std::vector<LONG> v = input, want = input;
        std::sort(want.begin(), want.end());
        sort_words(ex, v.data(), static_cast<LONG>(v.size()));
        EXPECT_EQ(v, want) << name << " on " << workers;
      }
    });
  }
}

TEST(Sorting, PartitionAndCompress) {
  std::vector<LONG> v = {5, 1, 9, 3, 7};
  // 9 is the largest of the five, so its sorted place is index 4. This pins the exact index
  // returned, so another choice of pivot could fail here even if sorting still works.
  EXPECT_EQ(vecpartition64s(v.data(), 5), 4);
  EXPECT_EQ(v[4], 9);
  std::vector<LONG> one = {8};
  EXPECT_EQ(vecpartition64s(one.data(), 1), 0);
  EXPECT_EQ(one[0], 8);

  std::vector<LONG> d = {1, 1, 2, 3, 3, 3};
  // The three distinct values move to the front; what remains behind them is not checked.
  EXPECT_EQ(compress(d.data(), 6), 3);
  EXPECT_EQ(std::vector<LONG>(d.begin(), d.begin() + 3), (std::vector<LONG>{1, 2, 3}));
  EXPECT_EQ(compress(d.data(), 1), 1);
  EXPECT_EQ(compress(d.data(), 0), 0);
}

TEST(Kernels, PadAndMod) {
  const std::vector<LONG> s = {1, 2, 3, 4, 5, 6, 7, 8};
  // Prefilling with -1 exposes any entry that the padding fails to write.
  std::vector<LONG> t(8, -1);
  polpad64s(2, 8, t.data(), s.data());
  EXPECT_EQ(t, (std::vector<LONG>{1, 2, 3, 0, 0, 0, 0, 0}));
  std::fill(t.begin(), t.end(), -1);
  // Degree 7 needs eight coefficients, more than the length 4 asked for. All eight are still
  // copied, so the target must have room for the larger of the two.
  polpad64s(7, 4, t.data(), s.data());
  EXPECT_EQ(t, s);
  polpad64s(-1, 8, t.data(), s.data());
  EXPECT_EQ(t, std::vector<LONG>(8, 0));

  const std::vector<LONG> neg = {-7, 7, 9};
  // The remainder keeps the sign of the dividend, so -7 mod 3 gives -1, not 2. The two entries
  // past the degree are zeroed.
  polmod64s(2, 5, t.data(), neg.data(), 3);
  EXPECT_EQ(std::vector<LONG>(t.begin(), t.begin() + 5), (std::vector<LONG>{-1, 1, 0, 0, 0}));
}

// The products at every level of the transform engine (eight lanes at a
// time on AVX-512, the tail of 1001 words on the scalar loop), with every
// seventh word p − 1.
TEST(Kernels, ProductsAgainstReference) {
  graeffe::testing::on_each_kernel([] {
    for (const LONG p : {kP, LONG{0xc0000001}, LONG{9223372036854775783},
                         975 * (LONG{1} << 40) + 1}) {
      const recint R = recip1(p);
      std::vector<LONG> a = graeffe::testing::random_vector(1001, p, 1);
      for (std::size_t i = 0; i < a.size(); i += 7) a[i] = p - 1;
      const std::vector<LONG> b = graeffe::testing::random_vector(1001, p, 2);
      const LONG x = a[17];
      const LONG n = static_cast<LONG>(a.size());

      std::vector<LONG> v = a;
      VECSCAMUL64s(v.data(), n, x, R);
      std::vector<LONG> zip = a;
      VECZIPMUL64s(zip.data(), b.data(), n, R);
      std::vector<LONG> d(a.size());
      VECZIP2MUL64s(a.data(), b.data(), n, d.data(), R);
      std::vector<LONG> in_b = b;  // D may be B
      VECZIP2MUL64s(a.data(), in_b.data(), n, in_b.data(), R);
      std::vector<LONG> pw(a.size());
      VECPOWMUL64s(pw.data(), n, x, R);

      LONG power = 1;
      for (std::size_t i = 0; i < a.size(); i++) {
        ASSERT_EQ(v[i], ref_mul(a[i], x, p));
        ASSERT_EQ(zip[i], ref_mul(a[i], b[i], p));
        ASSERT_EQ(d[i], zip[i]);
        ASSERT_EQ(in_b[i], zip[i]);
        ASSERT_EQ(pw[i], power);
        power = ref_mul(power, x, p);
      }
    }
  });
  LONG single = 99;
  VECPOWMUL64s(&single, 1, 5, recip1(kP));
  EXPECT_EQ(single, 1);
}

TEST(Report, SinkReceivesTheLinesAndNullDiscards) {
  std::string collected;
  // The lambda captures nothing, so it can serve as a plain function pointer; the string reaches
  // it through the context argument.
  setreportsink([](const char *text, void *context) { *static_cast<std::string *>(context) += text; },
                &collected);
  ::testing::internal::CaptureStdout();
  report("ROOTS :: %d of %d roots found\n", 3, 4);
  setreportsink(nullptr, nullptr);
  report("discarded\n");
  // The default must be restored before the test ends, or later reports would still be discarded.
  resetreportsink();
  report("back on stdout %s\n", "again");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "back on stdout again\n");
  EXPECT_EQ(collected, "ROOTS :: 3 of 4 roots found\n");
}

}  // namespace
