#include "collective.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace graeffe::mpi_detail {

namespace {

static_assert(sizeof(LONG) == 8);

// Polls for this long before sleeping: an answer that is already on its way
// costs no sleep.
constexpr int kSpinPolls = 64;
// The sleep between two polls: the wake-up cost is noise next to the
// seconds a search takes, and the core is free meanwhile.
constexpr long kPollSleepNanoseconds = 200'000;

int type_bytes(MPI_Datatype type) {
  int bytes = 0;
  MPI_Type_size(type, &bytes);
  return bytes;
}

}  // namespace

int rank_of(MPI_Comm comm) {
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  return rank;
}

int size_of(MPI_Comm comm) {
  int size = 0;
  MPI_Comm_size(comm, &size);
  return size;
}

void wait_idle(MPI_Request *request) {
  int done = 0;
  for (int polls = 0; !done; polls++) {
    MPI_Test(request, &done, MPI_STATUS_IGNORE);
    if (!done && polls >= kSpinPolls) {
      const timespec pause{0, kPollSleepNanoseconds};
      nanosleep(&pause, nullptr);
    }
  }
}

Failure agree_on_failure(MPI_Comm comm, const Failure &local) {
  const int ranks = size_of(comm);
  // Each rank's position, or LONG_MAX without a failure; then the winner's
  // kind, message length and message from the winner.
  const LONG mine = local ? local.position : LLONG_MAX;
  std::vector<LONG> positions(static_cast<std::size_t>(ranks));
  MPI_Request request;
  MPI_Iallgather(&mine, 1, MPI_INT64_T, positions.data(), 1, MPI_INT64_T, comm, &request);
  wait_idle(&request);
  const auto first = std::min_element(positions.begin(), positions.end());
  if (*first == LLONG_MAX) {
    return {};
  }
  const int winner = static_cast<int>(first - positions.begin());
  LONG header[2] = {static_cast<LONG>(local.kind), static_cast<LONG>(local.message.size())};
  MPI_Bcast(header, 2, MPI_INT64_T, winner, comm);
  Failure agreed{static_cast<FailureKind>(header[0]), std::string(static_cast<std::size_t>(header[1]), ' '),
                 *first};
  if (rank_of(comm) == winner) {
    agreed.message = local.message;
  }
  MPI_Bcast(agreed.message.data(), static_cast<int>(header[1]), MPI_CHAR, winner, comm);
  return agreed;
}

void throw_failure(const Failure &failure) {
  switch (failure.kind) {
    case FailureKind::kNone:
      return;
    case FailureKind::kInvalidArgument:
      throw std::invalid_argument(failure.message);
    case FailureKind::kRuntimeError:
      throw std::runtime_error(failure.message);
    case FailureKind::kBadAlloc:
      throw std::bad_alloc();
    case FailureKind::kLogicError:
      throw std::logic_error(failure.message);
  }
}

LONG ranks_before_sum(MPI_Comm comm, LONG value) {
  LONG before = 0;
  MPI_Exscan(&value, &before, 1, MPI_INT64_T, MPI_SUM, comm);
  return rank_of(comm) == 0 ? 0 : before;  // MPI leaves rank 0's result undefined
}

LONG ranks_sum(MPI_Comm comm, LONG value) {
  LONG total = 0;
  MPI_Allreduce(&value, &total, 1, MPI_INT64_T, MPI_SUM, comm);
  return total;
}

void send_items(MPI_Comm comm, int destination, int tag, const void *data, LONG count,
                MPI_Datatype type, LONG message_items) {
  const auto *bytes = static_cast<const char *>(data);
  const LONG item = type_bytes(type);
  for (LONG at = 0; at < count; at += message_items) {
    const int n = static_cast<int>(std::min(message_items, count - at));
    MPI_Send(bytes + at * item, n, type, destination, tag, comm);
  }
}

void receive_items(MPI_Comm comm, int source, int tag, void *data, LONG count, MPI_Datatype type,
                   LONG message_items) {
  auto *bytes = static_cast<char *>(data);
  const LONG item = type_bytes(type);
  for (LONG at = 0; at < count; at += message_items) {
    const int n = static_cast<int>(std::min(message_items, count - at));
    MPI_Recv(bytes + at * item, n, type, source, tag, comm, MPI_STATUS_IGNORE);
  }
}

void exchange_words(MPI_Comm comm, int destination, const LONG *data, LONG count, int source, LONG *into,
                    LONG into_count, LONG message_items) {
  // Piece i goes out and comes in by one call; a side with no piece i left
  // names no rank (MPI_PROC_NULL), so each pair exchanges exactly the pieces
  // of its own count.
  const LONG pieces_out = (count + message_items - 1) / message_items;
  const LONG pieces_in = (into_count + message_items - 1) / message_items;
  for (LONG i = 0; i < std::max(pieces_out, pieces_in); i++) {
    const LONG at = i * message_items;
    const int out = i < pieces_out ? static_cast<int>(std::min(message_items, count - at)) : 0;
    const int in = i < pieces_in ? static_cast<int>(std::min(message_items, into_count - at)) : 0;
    MPI_Sendrecv(data + (i < pieces_out ? at : 0), out, MPI_INT64_T, i < pieces_out ? destination : MPI_PROC_NULL,
                 kBlockTag, into + (i < pieces_in ? at : 0), in, MPI_INT64_T, i < pieces_in ? source : MPI_PROC_NULL,
                 kBlockTag, comm, MPI_STATUS_IGNORE);
  }
}

void gather_words(MPI_Comm comm, int root, std::span<const LONG> local, std::span<LONG> into,
                  LONG message_items) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  const LONG size = static_cast<LONG>(local.size());
  std::vector<LONG> sizes(rank == root ? static_cast<std::size_t>(ranks) : 0);
  MPI_Gather(&size, 1, MPI_INT64_T, sizes.data(), 1, MPI_INT64_T, root, comm);
  if (rank != root) {
    send_items(comm, root, kBlockTag, local.data(), size, MPI_INT64_T, message_items);
    return;
  }
  // The ranks' blocks are received in rank order: each rank's pieces come in
  // the order they were sent.
  LONG at = 0;
  for (int q = 0; q < ranks; q++) {
    if (q == root) {
      std::copy(local.begin(), local.end(), into.begin() + at);
    } else {
      receive_items(comm, q, kBlockTag, into.data() + at, sizes[static_cast<std::size_t>(q)], MPI_INT64_T,
                    message_items);
    }
    at += sizes[static_cast<std::size_t>(q)];
  }
}

void scatter_words(MPI_Comm comm, int root, std::span<const LONG> from, std::span<const LONG> sizes,
                   std::span<LONG> into, LONG message_items) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  if (rank != root) {
    receive_items(comm, root, kBlockTag, into.data(), static_cast<LONG>(into.size()), MPI_INT64_T,
                  message_items);
    return;
  }
  LONG at = 0;
  for (int q = 0; q < ranks; q++) {
    const LONG n = sizes[static_cast<std::size_t>(q)];
    if (q == root) {
      std::copy_n(from.begin() + at, n, into.begin());
    } else {
      send_items(comm, q, kBlockTag, from.data() + at, n, MPI_INT64_T, message_items);
    }
    at += n;
  }
}

}  // namespace graeffe::mpi_detail
