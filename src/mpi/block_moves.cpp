/*
 * Moves 64-bit words between MPI ranks until each holds the contiguous block that mpi::block_of
 * assigns it. owner_of finds by arithmetic alone which rank an index belongs to; to_balanced
 * redistributes words whose global indices are known; sort_balanced first creates such an order
 * with a sample sort, then passes its uneven pieces to to_balanced. Both movers are collective, so
 * every rank of the communicator must call them.
 */
#include "block_moves.h"

#include <algorithm>

#include "collective.h"
#include "graeffe/mpi.h"

namespace graeffe::mpi_detail {

// Needs 0 <= i < n. The product i·ranks is formed in 128 bits, as it may exceed 64.
int owner_of(LONG i, LONG n, int ranks) {
  // block_of(n, R, r).first = ⌊r·n/R⌋ <= i: the largest such r, first guessed
  // from ⌊i·R/n⌋ and moved by at most one.
  int r = static_cast<int>(static_cast<__int128>(i) * ranks / n);
  // With n = 10 on 4 ranks the blocks start at 0, 2, 5, 7: i = 2 gives the guess ⌊8/10⌋ = 0, and
  // this step moves it to 1. It also passes empty blocks: n = 2 gives starts 0, 0, 1, 1, so i = 0
  // belongs to rank 1.
  while (r + 1 < ranks && mpi::block_of(n, ranks, r + 1).first <= i) {
    r++;
  }
  while (r > 0 && mpi::block_of(n, ranks, r).first > i) {
    r--;
  }
  while (mpi::block_of(n, ranks, r).size == 0 && r + 1 < ranks) {
    r++;
  }
  return r;
}

// `first` and `offset` are global indices, and n and offset must agree on all ranks. Words outside
// [offset, offset + n) are dropped; positions that no rank holds stay 0. A non-null bytes_sent is
// added to, not reset.
std::vector<LONG> to_balanced(MPI_Comm comm, std::span<const LONG> block, LONG first, LONG offset, LONG n,
                              LONG *bytes_sent) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  struct Range {
    LONG first, size;
  };
  const Range mine{first, static_cast<LONG>(block.size())};
  std::vector<Range> held(static_cast<std::size_t>(ranks));
  MPI_Allgather(&mine, 2, MPI_INT64_T, held.data(), 2, MPI_INT64_T, comm);
  // The words of `have` that rank q's balanced block takes, as [from, to) in
  // the vector's indices.
  const auto overlap = [&](const Range &have, int q) {
    const mpi::BlockRange b = mpi::block_of(n, ranks, q);
    const LONG from = std::max(have.first, offset + b.first);
    const LONG to = std::min(have.first + have.size, offset + b.first + b.size);
    // Disjoint ranges give a negative difference, clamped to 0: [0, 4) against the block [7, 10)
    // gives 4 − 7 = −3.
    return Range{from, std::max<LONG>(to - from, 0)};
  };
  const mpi::BlockRange out = mpi::block_of(n, ranks, rank);
  std::vector<LONG> balanced(static_cast<std::size_t>(out.size), 0);
  for (int s = 0; s < ranks; s++) {
    // At shift s the rank sent to is also receiving from this one, so the calls pair up: of 4
    // ranks at s = 1, rank 3 sends to 0 and receives from 2.
    const int to = (rank + s) % ranks, from = (rank - s + ranks) % ranks;
    const Range send = overlap(mine, to);
    // The sender evaluates the same overlap from the same gathered ranges, so no message has to
    // announce the size.
    const Range receive = overlap(held[static_cast<std::size_t>(from)], rank);
    const LONG *data = send.size > 0 ? block.data() + (send.first - first) : nullptr;
    LONG *into = receive.size > 0 ? balanced.data() + (receive.first - offset - out.first) : nullptr;
    if (s == 0) {
      std::copy_n(data, send.size, into);
      continue;
    }
    exchange_words(comm, to, data, send.size, from, into, receive.size);
    if (bytes_sent != nullptr) {
      *bytes_sent += 8 * send.size;
    }
  }
  return balanced;
}

std::vector<LONG> sort_balanced(MPI_Comm comm, std::vector<LONG> local, LONG *bytes_sent) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  std::sort(local.begin(), local.end());
  if (ranks == 1) {
    return local;
  }
  // A regular sample of each rank's sorted words (kSample a rank, fewer when
  // it holds fewer), every rank's on every rank; the splitters at equal steps
  // of the merged sample.
  constexpr LONG kSample = 64;
  const LONG count = static_cast<LONG>(local.size());
  const LONG taken = std::min(count, kSample);
  std::vector<LONG> sample(static_cast<std::size_t>(kSample), -1);  // −1: no word (words are >= 0)
  for (LONG i = 0; i < taken; i++) {
    // Evenly spaced picks: count = 200 and taken = 64 give the indices 0, 3, 6, 9, … 196.
    sample[static_cast<std::size_t>(i)] = local[static_cast<std::size_t>(i * count / taken)];
  }
  std::vector<LONG> samples(static_cast<std::size_t>(kSample * ranks));
  MPI_Allgather(sample.data(), static_cast<int>(kSample), MPI_INT64_T, samples.data(), static_cast<int>(kSample),
                MPI_INT64_T, comm);
  std::erase(samples, -1);
  std::sort(samples.begin(), samples.end());
  // Rank q takes the words in [splitter q − 1, splitter q).
  std::vector<LONG> bounds(static_cast<std::size_t>(ranks + 1));
  bounds[0] = 0;
  for (int q = 1; q < ranks; q++) {
    const std::size_t at = samples.size() * static_cast<std::size_t>(q) / static_cast<std::size_t>(ranks);
    const LONG splitter = samples.empty() ? 0 : samples[std::min(at, samples.size() - 1)];
    // All ranks derive the same splitters, and lower_bound puts words equal to a splitter on its
    // right, so equal words meet on one rank.
    bounds[static_cast<std::size_t>(q)] =
        std::lower_bound(local.begin(), local.end(), splitter) - local.begin();
  }
  bounds[static_cast<std::size_t>(ranks)] = count;
  for (int q = 1; q <= ranks; q++) {
    bounds[static_cast<std::size_t>(q)] = std::max(bounds[static_cast<std::size_t>(q)], bounds[static_cast<std::size_t>(q - 1)]);
  }
  std::vector<LONG> sends(static_cast<std::size_t>(ranks)), receives(static_cast<std::size_t>(ranks));
  for (int q = 0; q < ranks; q++) {
    sends[static_cast<std::size_t>(q)] = bounds[static_cast<std::size_t>(q + 1)] - bounds[static_cast<std::size_t>(q)];
  }
  MPI_Alltoall(sends.data(), 1, MPI_INT64_T, receives.data(), 1, MPI_INT64_T, comm);
  LONG total = 0;
  for (const LONG c : receives) {
    total += c;
  }
  std::vector<LONG> mine(static_cast<std::size_t>(total));
  LONG at = 0;
  for (int s = 0; s < ranks; s++) {
    const int to = (rank + s) % ranks, from = (rank - s + ranks) % ranks;
    const LONG *data = local.data() + bounds[static_cast<std::size_t>(to)];
    // Received in the order of the shifts; sorted below.
    LONG *into = mine.data() + at;
    const LONG send = sends[static_cast<std::size_t>(to)], receive = receives[static_cast<std::size_t>(from)];
    if (s == 0) {
      std::copy_n(data, send, into);
    } else {
      exchange_words(comm, to, data, send, from, into, receive);
      if (bytes_sent != nullptr) {
        *bytes_sent += 8 * send;
      }
    }
    at += receive;
  }
  // Swapping with an empty vector releases the memory before the sort and the second move; clear()
  // would keep the capacity.
  std::vector<LONG>().swap(local);
  std::sort(mine.begin(), mine.end());
  // The ranks now hold ascending, disjoint value ranges, so their pieces in rank order form the
  // sorted list, and only the piece sizes still need evening out.
  const LONG first = ranks_before_sum(comm, total);
  const LONG n = ranks_sum(comm, total);
  return to_balanced(comm, mine, first, 0, n, bytes_sent);
}

}  // namespace graeffe::mpi_detail
