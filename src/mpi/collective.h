// The MPI layer's own collectives: agreeing on a failure so that every rank
// throws (or exits) alike, waiting without spinning while one rank computes,
// and moving arrays of any length (MPI's counts are int: longer arrays go in
// pieces of at most kMessageItems items).
#pragma once

#include <mpi.h>

#include <cstddef>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "graeffe/classic/field.h"

namespace graeffe::mpi_detail {

// Items of one message: 2^24 words is 128 MiB, well inside an int count.
inline constexpr LONG kMessageItems = LONG{1} << 24;
// The library's messages on its duplicate communicator.
inline constexpr int kBlockTag = 1;

// What went wrong on a rank, as an exception class and its text. position
// orders failures found by different ranks in one piece of input (the first
// in reading order wins); failures of arguments all have position 0.
enum class FailureKind : int { kNone, kInvalidArgument, kRuntimeError, kBadAlloc, kLogicError };
struct Failure {
  FailureKind kind = FailureKind::kNone;
  std::string message;
  LONG position = 0;
  explicit operator bool() const { return kind != FailureKind::kNone; }
};

// This process's rank in comm, and comm's number of ranks.
int rank_of(MPI_Comm comm);
int size_of(MPI_Comm comm);

// The failure the ranks agree on: among those that have one, the least
// position, then the lowest rank; none when no rank has one. Collective; a
// rank that waits long for the others (while one searches) sleeps between
// polls instead of spinning on a core the search could use.
Failure agree_on_failure(MPI_Comm comm, const Failure &local);

// Throws the failure as its exception: std::invalid_argument,
// std::runtime_error, std::bad_alloc or std::logic_error (nothing for none).
void throw_failure(const Failure &failure);

// The failure an exception of fn would have been (none when it returns).
template <class Fn>
Failure failure_of(Fn &&fn) {
  try {
    fn();
  } catch (const std::invalid_argument &e) {
    return {FailureKind::kInvalidArgument, e.what()};
  } catch (const std::bad_alloc &) {
    return {FailureKind::kBadAlloc, "out of memory"};
  } catch (const std::logic_error &e) {
    return {FailureKind::kLogicError, e.what()};
  } catch (const std::exception &e) {
    return {FailureKind::kRuntimeError, e.what()};
  } catch (...) {
    return {FailureKind::kRuntimeError, "an exception of a type not derived from std::exception"};
  }
  return {};
}

// Completes the request, polling it and sleeping between polls once it has
// not completed within a few microseconds.
void wait_idle(MPI_Request *request);

// The sum of value over the ranks before this one (0 on rank 0), and over
// all ranks.
LONG ranks_before_sum(MPI_Comm comm, LONG value);
LONG ranks_sum(MPI_Comm comm, LONG value);

// count items of `type` sent to / received from one rank,
// in messages of at most message_items items, in order, on `tag`.
void send_items(MPI_Comm comm, int destination, int tag, const void *data, LONG count,
                MPI_Datatype type, LONG message_items = kMessageItems);
void receive_items(MPI_Comm comm, int source, int tag, void *data, LONG count, MPI_Datatype type,
                   LONG message_items = kMessageItems);

// Sends count words to `destination` while receiving into_count words from
// `source` into `into` (the two may be the same rank), in pieces: every
// rank of a shift (destination r + s, source r − s) calls it at once.
void exchange_words(MPI_Comm comm, int destination, const LONG *data, LONG count, int source, LONG *into,
                    LONG into_count, LONG message_items = kMessageItems);

// Word blocks to and from one rank. gather_words: every rank passes its
// block; on root, into holds every rank's block in rank order (its size the
// sum of the blocks), elsewhere it is not read. scatter_words: on root, from
// holds the blocks in rank order, sizes[r] words for rank r (sizes read on
// root only); every rank receives its own into `into`, of its size.
void gather_words(MPI_Comm comm, int root, std::span<const LONG> local, std::span<LONG> into,
                  LONG message_items = kMessageItems);
void scatter_words(MPI_Comm comm, int root, std::span<const LONG> from, std::span<const LONG> sizes,
                   std::span<LONG> into, LONG message_items = kMessageItems);

}  // namespace graeffe::mpi_detail
