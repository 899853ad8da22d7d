// find_roots' cancel callback: polled once at every boundary between two
// rounds (as many polls as round lines, less one), a true answer or an
// exception ends the search there, a throwing progress callback ends it too,
// and the hook of the rounds is put back after the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "graeffe/classic/roots.h"
#include "graeffe/find_roots.h"
#include "pool_util.h"
#include "test_util.h"

using namespace graeffe;
using graeffe::testing::kP;

namespace {

using Poly = std::vector<LONG>;

// (x − 1)(x − 2)…(x − d) over p, by the classical reference product.
Poly first_integers(LONG d, LONG p) {
  Poly roots(static_cast<std::size_t>(d));
  for (LONG i = 0; i < d; i++) roots[static_cast<std::size_t>(i)] = i + 1;
  Poly f(static_cast<std::size_t>(d) + 1);
  Lambda(roots.data(), d, f.data(), p);
  return f;
}

// (x^n − 1)²: every root repeated, so the rounds stall, and the search goes
// on with the square-free part x^n − 1.
Poly repeated_units(std::size_t n, LONG p) {
  Poly f(2 * n + 1, 0);
  f[0] = 1;
  f[n] = p - 2;
  f[2 * n] = 1;
  return f;
}

struct Search {
  const char *name;
  Poly f;
  LONG p;
  int workers;
};

std::vector<Search> searches() {
  return {{"distinct roots, serial", first_integers(3000, kP), kP, 1},
          {"distinct roots, 4 workers", first_integers(3000, kP), kP, 4},
          {"repeated roots, stalled rounds", repeated_units(2048, 65537), 65537, 1}};
}

bool is_round_line(const char *line) { return std::strncmp(line, "ROOTS :: n=", 11) == 0; }

}  // namespace

TEST(FindRootsCancel, PolledOnceBetweenTwoRoundsAndStopsWhereItSaysSo) {
  for (const Search &s : searches()) {
    SCOPED_TRACE(s.name);
    int rounds = 0, polls = 0;
    FindRootsOptions options;
    options.workers = s.workers;
    options.progress = [&](const char *line) { rounds += is_round_line(line); };
    options.cancel = [&] { return ++polls < 0; };
    const FindRootsResult full = find_roots(s.f, s.p, options);
    const int full_rounds = rounds;
    ASSERT_GE(full_rounds, 2);
    EXPECT_EQ(polls, full_rounds - 1);
    options.cancel = {};
    EXPECT_EQ(find_roots(s.f, s.p, options).roots, full.roots);

    for (int stop_at : {1, full_rounds - 1}) {
      rounds = polls = 0;
      options.cancel = [&] { return ++polls == stop_at; };
      EXPECT_THROW(find_roots(s.f, s.p, options), FindRootsCancelled);
      EXPECT_EQ(polls, stop_at);
      EXPECT_EQ(rounds, stop_at);
    }
  }
}

TEST(FindRootsCancel, CallbackExceptionsEndTheSearchAndAreRethrown) {
  const Poly f = first_integers(3000, kP);
  struct Interrupt {};
  int polls = 0;
  FindRootsOptions options;
  options.cancel = [&]() -> bool { ++polls; throw Interrupt{}; };
  EXPECT_THROW(find_roots(f, kP, options), Interrupt);
  EXPECT_EQ(polls, 1);

  // A throwing progress callback ends the rounds at the next boundary,
  // before the cancel callback is asked.
  polls = 0;
  int lines = 0;
  options.cancel = [&] { return ++polls < 0; };
  options.progress = [&](const char *) {
    ++lines;
    throw std::domain_error("stop");
  };
  EXPECT_THROW(find_roots(f, kP, options), std::domain_error);
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(lines, 1);
}

TEST(FindRootsCancel, TheCallersHookIsPutBack) {
  const Poly f = first_integers(3000, kP);
  int outer_polls = 0;
  const RoundsCancelHook outer = {[](void *n) { return ++*static_cast<int *>(n) < 0; }, &outer_polls};
  setroundscancel(outer);
  FindRootsOptions options;
  options.cancel = [] { return true; };
  EXPECT_THROW(find_roots(f, kP, options), FindRootsCancelled);
  EXPECT_EQ(currentroundscancel().poll, outer.poll);
  EXPECT_EQ(currentroundscancel().context, outer.context);
  EXPECT_EQ(outer_polls, 0);
  setroundscancel({nullptr, nullptr});
  EXPECT_EQ(find_roots(f, kP).roots.size(), 3000u);
}

// A find_roots from inside a progress or cancel callback (on whichever
// thread the callback runs) throws std::logic_error at once, in every kind
// of search, and the call that runs the callback goes on to its own roots; a
// callback that lets the error out ends that call with it. A call that
// hangs instead ends the test program.
TEST(FindRootsCancel, CallsFromInsideACallbackAreRefusedAtOnce) {
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int tenths = 0; tenths < 1200 && !finished; ++tenths) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!finished) {
      std::fprintf(stderr, "a call from inside a callback hangs\n");
      std::_Exit(1);
    }
  });
  const Poly small = first_integers(3, kP);
  for (const Search &s : searches()) {
    SCOPED_TRACE(s.name);
    for (const bool from_progress : {true, false}) {
      SCOPED_TRACE(from_progress ? "progress" : "cancel");
      int refused = 0;
      const auto call_inside = [&] {
        try {
          find_roots(small, kP);
        } catch (const std::logic_error &e) {
          EXPECT_NE(std::string(e.what()).find("callback"), std::string::npos) << e.what();
          ++refused;
        }
      };
      FindRootsOptions options;
      options.workers = s.workers;
      if (from_progress) {
        options.progress = [&](const char *) { call_inside(); };
      } else {
        options.cancel = [&] { call_inside(); return false; };
      }
      const FindRootsResult r = find_roots(s.f, s.p, options);
      EXPECT_EQ(r.roots, find_roots(s.f, s.p).roots);
      EXPECT_GE(refused, 1);

      // The error let out of the callback ends the call with it.
      if (from_progress) {
        options.progress = [&](const char *) { find_roots(small, kP); };
      } else {
        options.cancel = [&] { return find_roots(small, kP).roots.empty(); };
      }
      EXPECT_THROW(find_roots(s.f, s.p, options), std::logic_error);
    }
  }
  // Between calls, a thread that ran a callback may call find_roots again.
  EXPECT_EQ(find_roots(small, kP).roots, (Poly{1, 2, 3}));
  finished = true;
  watchdog.join();
}

// A call's worker count holds while another pool runs on another thread (of
// one worker, as a serial call of another routine makes, or of several): at
// a boundary between two rounds, where the cancel callback runs on the
// call's pool, that pool has all its threads at once.
TEST(FindRootsCancel, WorkerCountHoldsWhileAnotherPoolRuns) {
  const Poly f = first_integers(3000, kP);
  for (const int other_workers : {1, 2, 6}) {
    SCOPED_TRACE(std::to_string(other_workers) + " workers on the other pool");
    std::atomic<bool> other_running{false}, done{false};
    std::thread other([&] {
      run_with_workers(other_workers, [&] {
        other_running = true;
        while (!done) std::this_thread::yield();
      });
    });
    while (!other_running) std::this_thread::yield();
    FindRootsOptions options;
    options.workers = 4;
    int fewest = options.workers;
    options.cancel = [&] {
      fewest = std::min(fewest, graeffe::testing::threads_at_once(
                                    options.workers, [] {}, [] { return false; }));
      return false;
    };
    EXPECT_EQ(find_roots(f, kP, options).roots.size(), 3000u);
    done = true;
    other.join();
    EXPECT_EQ(fewest, options.workers);
  }
}

// Where p − 1 has no large power of two the roots come from the splitting,
// which has no rounds: its long loops (the powers, the half-gcd) poll the
// callback instead, on the calling thread, and a stop there ends the search
// at once; the check polls the same way, so a checked call over an FFT prime
// is polled past its rounds' boundaries. The splitting reports its steps.
TEST(FindRootsCancel, TheSplittingAndTheCheckPollInsideTheirLoops) {
  constexpr LONG kBillionSeven = 1000000007;
  struct Case {
    const char *name;
    Poly f;
    LONG p;
    int workers;
    bool check;
    int least_rounds;  // the round lines of the search before the loops
  };
  const Case cases[] = {
      {"splitting, serial", first_integers(3000, kBillionSeven), kBillionSeven, 1, false, 0},
      {"splitting, 4 workers", first_integers(3000, kBillionSeven), kBillionSeven, 4, false, 0},
      {"the check after the rounds", first_integers(3000, kP), kP, 1, true, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    int polls = 0;
    FindRootsOptions options;
    options.workers = c.workers;
    options.check_complete = c.check;
    options.progress = [&](const char *line) { lines.emplace_back(line); };
    options.cancel = [&] { return ++polls < 0; };
    const FindRootsResult full = find_roots(c.f, c.p, options);
    ASSERT_EQ(full.roots.size(), 3000u);
    const int full_polls = polls;
    int rounds = 0;
    for (const std::string &line : lines) rounds += is_round_line(line.c_str());
    ASSERT_GE(rounds, c.least_rounds);
    // More polls than the rounds' boundaries: those of the loops.
    ASSERT_GT(full_polls, std::max(rounds - 1, 0));
    if (c.least_rounds == 0) {
      const auto has = [&](const char *start) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.rfind(start, 0) == 0; });
      };
      EXPECT_TRUE(has("splitting: x^p mod f, degree 3000, time "));
      EXPECT_TRUE(has("splitting: gcd(f, x^p - x), degree 3000: 3000 distinct roots, time "));
      EXPECT_TRUE(has("splitting: degree 3000 into "));
      EXPECT_TRUE(has("splitting: 3000 roots, time "));
    }
    // A stop at the first poll of the loops and, serially (where the calling
    // thread's share of the work is the same on every run), at the last one.
    const int first_loop_poll = std::max(rounds - 1, 0) + 1;
    for (int stop_at : {first_loop_poll, c.workers == 1 ? full_polls : first_loop_poll}) {
      polls = 0;
      lines.clear();
      options.cancel = [&] { return ++polls == stop_at; };
      EXPECT_THROW(find_roots(c.f, c.p, options), FindRootsCancelled);
      EXPECT_EQ(polls, stop_at);
    }
    // The same search without a callback (nothing reported) finds the same.
    options.cancel = {};
    options.progress = {};
    EXPECT_EQ(find_roots(c.f, c.p, options).roots, full.roots);
  }
}
