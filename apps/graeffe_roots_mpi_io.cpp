#include "graeffe_roots_mpi_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "collective.h"
#include "graeffe/mpi.h"
#include "graeffe_roots_binary.h"

namespace graeffe::apps {

namespace {

using mpi_detail::agree_on_failure;
using mpi_detail::Failure;
using mpi_detail::failure_of;
using mpi_detail::FailureKind;
using mpi_detail::rank_of;
using mpi_detail::size_of;

// Bytes read at a time while scanning or parsing a range.
constexpr std::size_t kScanBytes = 1 << 16;
// Bytes of output produced, sent or written at a time.
constexpr std::size_t kOutputPieceBytes = 1 << 20;
// The output's pieces on their way to rank 0.
constexpr int kOutputTag = 2;

std::string mpi_error_text(int code) {
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(code, text, &length);
  return std::string(text, static_cast<std::size_t>(length));
}

// A fault of the input (status 2) or a failed read (status 1), as the ranks
// agree on it.
Failure input_fault(std::string message, LONG position = 0) {
  return {FailureKind::kInvalidArgument, std::move(message), position};
}
Failure read_failure(const std::string &source) {
  return {FailureKind::kRuntimeError, "cannot read " + source + ": the read failed"};
}

DistributedInput failed_input(const Failure &f) {
  DistributedInput in;
  in.error = f.message;
  in.read_failed = f.kind != FailureKind::kInvalidArgument;
  return in;
}

enum class Scan { kEnd, kStopped, kFailed };

// Hands [from, to) of the input to visit(byte, offset) a byte at a time,
// read kScanBytes at a time, until visit returns false.
template <class Visit>
Scan scan_bytes(const ReadAt &read_at, LONG from, LONG to, Visit &&visit) {
  std::vector<char> chunk(kScanBytes);
  for (LONG at = from; at < to;) {
    const LONG n = read_at(at, chunk.data(), static_cast<std::size_t>(std::min<LONG>(to - at, kScanBytes)));
    if (n <= 0) {
      return Scan::kFailed;  // the size said there were bytes here
    }
    for (LONG i = 0; i < n; i++) {
      if (!visit(static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)]), at + i)) {
        return Scan::kStopped;
      }
    }
    at += n;
  }
  return Scan::kEnd;
}

// What rank 0 learns from the top of an input in the nmod_poly form, and
// tells the others: where the coefficients start (the byte after the blank
// that ends the prime), the lines before, the line of the prime, the length
// and the prime.
struct TextHeader {
  LONG end = 0, lines = 0, last_token_line = 0, length = 0, p = 0;
};

Failure read_text_header(const ReadAt &read_at, LONG size, const std::string &source, TextHeader *h) {
  InputParser parser(InputForm::kNmodPoly, 0, false, source);
  bool stopped_on_fault = false;
  const Scan scan = scan_bytes(read_at, 0, size, [&](unsigned char c, LONG at) {
    const char byte = static_cast<char>(c);
    if (!parser.feed(&byte, 1)) {
      stopped_on_fault = true;
      return false;
    }
    h->end = at + 1;
    return !parser.header_read();
  });
  if (scan == Scan::kFailed) {
    return read_failure(source);
  }
  if (scan == Scan::kEnd || stopped_on_fault) {
    // The end of the input within the header, or a fault in it: the
    // serial reader's own verdict.
    const ParsedInput whole = parser.finish();
    if (!whole.error.empty()) {
      return input_fault(whole.error);
    }
    h->end = size;
  }
  *h = {h->end, parser.lines(), parser.last_token_line(), parser.length(), parser.prime()};
  return {};
}

// Sends this rank's block to rank R − 1 − r and takes that rank's, each
// reversed: the blocks of the tokens in reading order become the blocks of
// the coefficients in rank order when the input lists the leading
// coefficient first.
void reverse_blocks(MPI_Comm comm, std::vector<LONG> *block) {
  const int rank = rank_of(comm), partner = size_of(comm) - 1 - rank;
  std::reverse(block->begin(), block->end());
  if (partner == rank) {
    return;
  }
  LONG size = static_cast<LONG>(block->size()), partner_size = 0;
  MPI_Sendrecv(&size, 1, MPI_INT64_T, partner, mpi_detail::kBlockTag, &partner_size, 1, MPI_INT64_T, partner,
               mpi_detail::kBlockTag, comm, MPI_STATUS_IGNORE);
  std::vector<LONG> received(static_cast<std::size_t>(partner_size));
  // The lower rank sends first, so the two never both wait in a send.
  auto send = [&] { mpi_detail::send_items(comm, partner, mpi_detail::kBlockTag, block->data(), size, MPI_INT64_T); };
  auto receive = [&] {
    mpi_detail::receive_items(comm, partner, mpi_detail::kBlockTag, received.data(), partner_size, MPI_INT64_T);
  };
  if (rank < partner) {
    send();
    receive();
  } else {
    receive();
    send();
  }
  *block = std::move(received);
}

}  // namespace

DistributedInput read_text_parallel(MPI_Comm comm, const ReadAt &read_at, LONG size, InputForm form,
                                    LONG p, bool leading_first, const std::string &source) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  TextHeader h{0, 0, 0, 0, p};
  Failure fault;
  if (rank == 0 && form == InputForm::kNmodPoly) {
    fault = read_text_header(read_at, size, source, &h);
  }
  if (const Failure f = agree_on_failure(comm, fault)) {
    return failed_input(f);
  }
  MPI_Bcast(&h, sizeof h / 8, MPI_INT64_T, 0, comm);

  // The tokens that start in this rank's bytes [begin, end) past the header,
  // and its newlines: where its first token stands among all of them.
  const graeffe::mpi::BlockRange range = graeffe::mpi::block_of(size, ranks, rank);
  const LONG begin = std::max(range.first, h.end), end = std::max(begin, range.first + range.size);
  bool after_blank = true;  // the byte before begin is a blank (or there is none)
  LONG tokens = 0, newlines = 0;
  Scan scan = Scan::kEnd;
  if (begin < end) {
    char before = ' ';
    if (begin > h.end && read_at(begin - 1, &before, 1) != 1) {
      scan = Scan::kFailed;
    }
    after_blank = is_blank(static_cast<unsigned char>(before));
    bool blank_before = after_blank;
    if (scan != Scan::kFailed) {
      scan = scan_bytes(read_at, begin, end, [&](unsigned char c, LONG) {
        const bool blank = is_blank(c);
        tokens += !blank && blank_before;
        newlines += c == '\n';
        blank_before = blank;
        return true;
      });
    }
  }
  if (const Failure f = agree_on_failure(comm, scan == Scan::kFailed ? read_failure(source) : Failure{})) {
    return failed_input(f);
  }
  const LONG tokens_before = mpi_detail::ranks_before_sum(comm, tokens);
  const LONG lines_before = mpi_detail::ranks_before_sum(comm, newlines);
  const LONG total = mpi_detail::ranks_sum(comm, tokens);

  // This rank's tokens, parsed from its first token (the token the rank
  // before owns is skipped) to the end of its last, past end when needed.
  DistributedInput in;
  LONG last_line = -1;
  if (tokens > 0) {
    const Failure memory = failure_of([&] {
      InputParser parser =
          InputParser::resume(form, h.p, h.length, tokens_before, h.lines + lines_before, source);
      bool skipping = !after_blank;
      scan = scan_bytes(read_at, begin, size, [&](unsigned char c, LONG at) {
        if (skipping && !is_blank(c)) {
          return true;
        }
        skipping = false;
        if (at >= end && !parser.in_token()) {
          return false;
        }
        const char byte = static_cast<char>(c);
        return parser.feed(&byte, 1);
      });
      last_line = parser.last_token_line();
      ParsedInput part = parser.finish_part();
      if (!part.error.empty()) {
        // The faulty token is the last one ended (finish_part ends one still open).
        fault = input_fault(part.error, parser.tokens_ended() - 1);
      } else if (scan == Scan::kFailed) {
        fault = read_failure(source);
      }
      in.coefficients = std::move(part.coefficients);
    });
    if (memory) {
      fault = memory;
    }
  }
  if (const Failure f = agree_on_failure(comm, fault)) {
    return failed_input(f);
  }

  // An input that ends before its declared length: the serial reader's
  // message, at the line of the last token.
  if (form == InputForm::kNmodPoly && total < h.length) {
    LONG line = std::max(h.last_token_line, last_line);
    MPI_Allreduce(MPI_IN_PLACE, &line, 1, MPI_INT64_T, MPI_MAX, comm);
    return failed_input(input_fault(InputParser::resume(form, h.p, h.length, total, line, source).finish().error));
  }

  if (leading_first) {
    reverse_blocks(comm, &in.coefficients);
  }
  in.first_index = mpi_detail::ranks_before_sum(comm, static_cast<LONG>(in.coefficients.size()));
  in.degree = total - 1;
  in.p = h.p;
  return in;
}

DistributedInput read_binary_parallel(MPI_Comm comm, const ReadAt &read_at, LONG size,
                                      const std::string &source) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  LONG shape[2] = {0, 0};  // p, degree
  Failure fault;
  if (rank == 0) {
    unsigned char bytes[kBinaryHeaderBytes] = {};
    const LONG n = read_at(0, reinterpret_cast<char *>(bytes), sizeof bytes);
    if (n < 0) {
      fault = read_failure(source);
    } else if (const BinaryHeader header = parse_binary_header(bytes, static_cast<std::size_t>(n), size);
               !header.error.empty()) {
      fault = input_fault(source + ": " + header.error);
    } else {
      shape[0] = header.p;
      shape[1] = header.degree;
    }
  }
  if (const Failure f = agree_on_failure(comm, fault)) {
    return failed_input(f);
  }
  MPI_Bcast(shape, 2, MPI_INT64_T, 0, comm);
  const LONG p = shape[0], degree = shape[1];

  // This rank's words, each checked to lie in [0, p).
  const graeffe::mpi::BlockRange block = graeffe::mpi::block_of(degree + 1, ranks, rank);
  DistributedInput in;
  const Failure memory = failure_of([&] {
    in.coefficients.resize(static_cast<std::size_t>(block.size));
    constexpr LONG kWords = kScanBytes / 8;
    for (LONG at = 0; at < block.size && !fault; at += kWords) {
      const LONG n = std::min(kWords, block.size - at);
      char *out = reinterpret_cast<char *>(in.coefficients.data() + at);
      if (read_at(kBinaryHeaderBytes + 8 * (block.first + at), out, static_cast<std::size_t>(8 * n)) != 8 * n) {
        fault = read_failure(source);
        break;
      }
      for (LONG i = 0; i < n; i++) {
        const UINT64 word = load_little_endian(reinterpret_cast<const unsigned char *>(out + 8 * i));
        if (word >= static_cast<UINT64>(p)) {
          const LONG index = block.first + at + i;
          fault = input_fault(source + ": coefficient number " + std::to_string(index + 1) + ": " +
                                  std::to_string(word) + " is not below p = " + std::to_string(p) +
                                  " (a coefficient of the binary form is a word in [0, p))",
                              index);
          break;
        }
        in.coefficients[static_cast<std::size_t>(at + i)] = static_cast<LONG>(word);
      }
    }
  });
  if (memory) {
    fault = memory;
  }
  if (const Failure f = agree_on_failure(comm, fault)) {
    return failed_input(f);
  }
  in.first_index = block.first;
  in.degree = degree;
  in.p = p;
  return in;
}

namespace {

// A stream read by rank 0 alone, which holds the whole polynomial; the other
// ranks hold empty blocks after it. read is rank 0's reading.
DistributedInput held_by_rank_0(MPI_Comm comm, InputRead read) {
  const int rank = rank_of(comm);
  Failure fault;
  if (rank == 0 && !read.parsed.error.empty()) {
    fault = {read.read_failed ? FailureKind::kRuntimeError : FailureKind::kInvalidArgument, read.parsed.error};
  }
  if (const Failure f = agree_on_failure(comm, fault)) {
    return failed_input(f);
  }
  LONG shape[2] = {static_cast<LONG>(read.parsed.coefficients.size()), read.parsed.p};
  MPI_Bcast(shape, 2, MPI_INT64_T, 0, comm);
  DistributedInput in;
  in.coefficients = std::move(read.parsed.coefficients);
  in.first_index = rank == 0 ? 0 : shape[0];
  in.degree = shape[0] - 1;
  in.p = shape[1];
  return in;
}

}  // namespace

DistributedInput read_input_parallel(MPI_Comm comm, const char *file, const std::string &source,
                                     InputForm form, LONG p, bool leading_first) {
  const int rank = rank_of(comm);
  if (file == nullptr) {
    // Standard input reaches rank 0 only.
    return held_by_rank_0(comm, rank == 0 ? read_input(nullptr, source, form, p, leading_first) : InputRead{});
  }

  // Rank 0 opens the file as graeffe-roots does (the same messages). A file
  // that is not a regular one (a pipe, a terminal, <(…)) has no offsets to
  // read at: rank 0 reads it alone, as standard input. Of a regular file it
  // reads whether it starts with the binary form's magic; then every rank
  // opens it for MPI-IO.
  enum Kind : LONG { kText, kBinary, kStream };
  LONG shape[2] = {0, kText};  // the size in bytes, the kind
  Failure fault;
  InputRead streamed;
  if (rank == 0) {
    std::string error;
    struct stat status;
    if (std::FILE *in = open_input(file, source, &error); in == nullptr) {
      fault = input_fault(error);
    } else if (fstat(fileno(in), &status) != 0) {
      fault = read_failure(source);
      std::fclose(in);
    } else if (!S_ISREG(status.st_mode)) {
      shape[1] = kStream;
      streamed = read_stream(in, source, form, p, leading_first);
      std::fclose(in);
    } else {
      unsigned char magic[sizeof kBinaryMagic];
      const std::size_t n = std::fread(magic, 1, sizeof magic, in);
      if (std::ferror(in)) {
        fault = read_failure(source);
      }
      shape[0] = static_cast<LONG>(status.st_size);
      shape[1] = has_binary_magic(magic, n) ? kBinary : kText;
      std::fclose(in);
    }
  }
  if (const Failure f = agree_on_failure(comm, fault)) {
    return failed_input(f);
  }
  MPI_Bcast(shape, 2, MPI_INT64_T, 0, comm);
  if (shape[1] == kStream) {
    return held_by_rank_0(comm, std::move(streamed));
  }
  MPI_File handle;
  const int opened = MPI_File_open(comm, file, MPI_MODE_RDONLY, MPI_INFO_NULL, &handle);
  if (const Failure f = agree_on_failure(
          comm, opened == MPI_SUCCESS ? Failure{}
                                      : input_fault("cannot open " + source + " on rank " + std::to_string(rank) +
                                                    ": " + mpi_error_text(opened)))) {
    if (opened == MPI_SUCCESS) {
      MPI_File_close(&handle);
    }
    return failed_input(f);
  }
  const ReadAt read_at = [&](LONG offset, char *out, std::size_t n) -> LONG {
    MPI_Status status;
    if (MPI_File_read_at(handle, offset, out, static_cast<int>(n), MPI_BYTE, &status) != MPI_SUCCESS) {
      return -1;
    }
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    return count;
  };
  DistributedInput in = shape[1] == kBinary ? read_binary_parallel(comm, read_at, shape[0], source)
                                            : read_text_parallel(comm, read_at, shape[0], form, p, leading_first, source);
  MPI_File_close(&handle);
  return in;
}

OutputPart roots_text(std::span<const LONG> roots) {
  OutputPart part;
  for (const LONG r : roots) {
    char digits[24];
    part.bytes += std::to_chars(digits, digits + sizeof digits, r).ptr - digits + 1;
  }
  part.produce = [roots](const OutputPart::Sink &sink) {
    std::string piece;
    piece.reserve(kOutputPieceBytes + 24);
    for (const LONG r : roots) {
      char digits[24];
      const char *end = std::to_chars(digits, digits + sizeof digits, r).ptr;
      piece.append(digits, static_cast<std::size_t>(end - digits));
      piece += '\n';
      if (piece.size() >= kOutputPieceBytes) {
        sink(piece);
        piece.clear();
      }
    }
    if (!piece.empty()) {
      sink(piece);
    }
  };
  return part;
}

OutputPart fixed_text(std::string text) {
  OutputPart part;
  part.bytes = static_cast<LONG>(text.size());
  part.produce = [text = std::move(text)](const OutputPart::Sink &sink) {
    if (!text.empty()) {
      sink(text);
    }
  };
  return part;
}

OutputPart binary_block(std::span<const LONG> coefficients, bool header, LONG p, LONG degree) {
  OutputPart part;
  part.bytes = (header ? kBinaryHeaderBytes : 0) + 8 * static_cast<LONG>(coefficients.size());
  part.produce = [=](const OutputPart::Sink &sink) {
    std::string piece;
    if (header) {
      piece.resize(kBinaryHeaderBytes);
      write_binary_header(p, degree, reinterpret_cast<unsigned char *>(piece.data()));
      sink(piece);
    }
    constexpr std::size_t kWords = kOutputPieceBytes / 8;
    for (std::size_t at = 0; at < coefficients.size(); at += kWords) {
      const std::size_t n = std::min(kWords, coefficients.size() - at);
      piece.resize(8 * n);
      for (std::size_t i = 0; i < n; i++) {
        store_little_endian(static_cast<UINT64>(coefficients[at + i]),
                            reinterpret_cast<unsigned char *>(piece.data() + 8 * i));
      }
      sink(piece);
    }
  };
  return part;
}

std::string write_parts(MPI_Comm comm, const char *path, const OutputPart &part) {
  const int rank = rank_of(comm), ranks = size_of(comm);
  Failure fault;
  if (path == nullptr) {
    // Rank 0 writes its part, then every other rank's as its pieces come.
    if (rank != 0) {
      part.produce([&](std::string_view piece) {
        MPI_Send(piece.data(), static_cast<int>(piece.size()), MPI_CHAR, 0, kOutputTag, comm);
      });
      MPI_Send(nullptr, 0, MPI_CHAR, 0, kOutputTag, comm);  // the end of the part
    } else {
      bool written = true;
      auto write = [&](std::string_view piece) {
        written = written && std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
      };
      part.produce(write);
      std::string piece;
      for (int q = 1; q < ranks; q++) {
        for (;;) {
          MPI_Status status;
          MPI_Probe(q, kOutputTag, comm, &status);
          int n = 0;
          MPI_Get_count(&status, MPI_CHAR, &n);
          piece.resize(static_cast<std::size_t>(n));
          MPI_Recv(piece.data(), n, MPI_CHAR, q, kOutputTag, comm, MPI_STATUS_IGNORE);
          if (n == 0) {
            break;
          }
          write(piece);
        }
      }
      if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fault = {FailureKind::kRuntimeError, std::string("cannot write the roots: ") + std::strerror(errno)};
      }
    }
    return agree_on_failure(comm, fault).message;
  }

  MPI_File handle;
  const int opened = MPI_File_open(comm, path, MPI_MODE_WRONLY | MPI_MODE_CREATE, MPI_INFO_NULL, &handle);
  const std::string cannot = std::string("cannot write ") + path + ": ";
  if (const Failure f = agree_on_failure(
          comm, opened == MPI_SUCCESS ? Failure{} : Failure{FailureKind::kRuntimeError, cannot + mpi_error_text(opened)})) {
    if (opened == MPI_SUCCESS) {
      MPI_File_close(&handle);
    }
    return f.message;
  }
  LONG at = mpi_detail::ranks_before_sum(comm, part.bytes);
  int code = MPI_File_set_size(handle, mpi_detail::ranks_sum(comm, part.bytes));
  part.produce([&](std::string_view piece) {
    if (code == MPI_SUCCESS) {
      code = MPI_File_write_at(handle, at, piece.data(), static_cast<int>(piece.size()), MPI_CHAR,
                               MPI_STATUS_IGNORE);
      at += static_cast<LONG>(piece.size());
    }
  });
  if (const int closed = MPI_File_close(&handle); code == MPI_SUCCESS) {
    code = closed;
  }
  if (code != MPI_SUCCESS) {
    fault = {FailureKind::kRuntimeError, cannot + mpi_error_text(code)};
  }
  return agree_on_failure(comm, fault).message;
}

}  // namespace graeffe::apps
