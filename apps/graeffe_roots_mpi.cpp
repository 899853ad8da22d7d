// graeffe-roots-mpi: graeffe-roots over MPI. Run under mpirun, every rank
// reads its part of the input, graeffe::mpi::find_roots finds the roots, and
// they are written in order, to standard output (the same bytes as
// graeffe-roots prints) or to --output FILE through MPI-IO. Messages go to
// standard error from rank 0 alone; every rank exits with the same status: 0
// on success, 2 on bad usage or input, 1 on any other failure.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "collective.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/find_roots.h"
#include "graeffe/mpi.h"
#include "graeffe/version.h"
#include "graeffe_roots_input.h"
#include "graeffe_roots_mpi_io.h"
#include "graeffe_roots_options.h"

using namespace graeffe;

namespace {

constexpr const char kProgram[] = "graeffe-roots-mpi";
using apps::kStatusBadInput;
using apps::kStatusFailure;

constexpr const char kUsage[] =
    "usage: mpirun [mpirun options] graeffe-roots-mpi [options] [FILE]\n"
    "Prints the distinct roots in Z/pZ of a polynomial, sorted, one per line, as\n"
    "graeffe-roots does, on the ranks of an MPI job. The polynomial is read from FILE\n"
    "by every rank in parallel, or by rank 0 from standard input when FILE is absent or -:\n"
    "  len p c0 c1 ... c_{len-1}   FLINT's nmod_poly text form (the default)\n"
    "  c0 c1 ... c_d               with --prime P: the coefficients, constant term first\n"
    "  the binary form             a FILE that starts with its magic (see the README)\n"
    "Options:\n"
    "  --prime P, --prime=P   read the plain form, over Z/PZ\n"
    "  --leading-first        the plain form starts with the leading coefficient\n"
    "  --count                print only the number of roots\n"
    "  --output FILE          write the roots to FILE (every rank its own) instead of\n"
    "                         standard output\n"
    "  --to-binary FILE       write the polynomial to FILE in the binary form and stop\n"
    "  --progress             print each rank's memory estimate and the root finder's\n"
    "                         progress lines on standard error\n"
    "  --workers=N            N worker threads per rank, 1 to 1024 (default: one per\n"
    "                         processor the rank may run on)\n"
    "  -h, --help             print this text\n"
    "  --version              print the version and the transform engine in use\n"
    "Exit status, the same on every rank: 0 on success, 2 on bad usage or input,\n"
    "1 on any other failure.\n";

int world_rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

// One line on standard error, after the program's name, from rank 0.
void complain(const std::string &message) {
  if (world_rank() == 0) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  }
}

int usage_error(const std::string &message) {
  complain(message + " (see " + kProgram + " --help)");
  return kStatusBadInput;
}

struct Arguments : apps::CommonArguments {
  const char *output = nullptr;     // --output FILE
  const char *to_binary = nullptr;  // --to-binary FILE
};

constexpr apps::ValueOption<Arguments> kValueOptions[] = {{"--prime", "P", &Arguments::prime},
                                                          {"--output", "FILE", &Arguments::output},
                                                          {"--to-binary", "FILE", &Arguments::to_binary}};
constexpr apps::FlagOption<Arguments> kFlags[] = {
    {"--leading-first", &Arguments::leading_first}, {"--count", &Arguments::count},
    {"--progress", &Arguments::progress},           {"-h", &Arguments::help},
    {"--help", &Arguments::help},                   {"--version", &Arguments::version}};

// The arguments (--workers taken out before). Every rank reads the same
// command line, so every rank reaches the same verdict.
Arguments read_arguments(int argc, char **argv) {
  Arguments a;
  apps::read_options<Arguments>(argc, argv, kValueOptions, kFlags, &a);
  if (a.error.empty() && a.to_binary != nullptr && (a.output != nullptr || a.count)) {
    a.error = "--to-binary writes the polynomial, not its roots: not with --output or --count";
  }
  return a;
}

// The status every rank returns for a message agreed on by all (or 0).
int agreed_status(const std::string &message, int status) {
  if (message.empty()) {
    return 0;
  }
  complain(message);
  return status;
}

int run(int argc, char **argv) {
  const RuntimeOptions runtime = take_runtime_options(&argc, argv, kFindRootsMaxWorkers);
  if (!runtime.error.empty()) {
    return usage_error(runtime.error);
  }
  const Arguments args = read_arguments(argc, argv);
  if (!args.error.empty()) {
    return usage_error(args.error);
  }
  const std::string engine_line = apps::engine_line();
  if (args.help || args.version) {
    if (world_rank() == 0) {
      std::fputs(args.help ? kUsage : (std::string(kProgram) + " " + GRAEFFE_VERSION + "\n" + engine_line).c_str(),
                 stdout);
    }
    return 0;
  }

  // A bad memory limit on any rank is the user's to fix, whatever the input.
  mpi_detail::Failure limit_fault;
  if (const char *limit = std::getenv(kMemoryLimitVariable); limit != nullptr && *limit != 0) {
    limit_fault = mpi_detail::failure_of([&] { parse_memory_limit(limit); });
  }
  if (const int status = agreed_status(mpi_detail::agree_on_failure(MPI_COMM_WORLD, limit_fault).message,
                                       kStatusBadInput)) {
    return status;
  }

  const apps::PrimeValue plain_prime = apps::plain_prime(args);
  if (!plain_prime.error.empty()) {
    complain(plain_prime.error);
    return kStatusBadInput;
  }
  const apps::DistributedInput input = apps::read_input_parallel(
      MPI_COMM_WORLD, args.from_stdin() ? nullptr : args.file, args.source(),
      args.prime != nullptr ? apps::InputForm::kPlain : apps::InputForm::kNmodPoly, plain_prime.p,
      args.leading_first);
  if (!input.error.empty()) {
    complain(input.error);
    return input.read_failed ? kStatusFailure : kStatusBadInput;
  }
  if (args.to_binary != nullptr) {
    if (input.degree < 0) {
      complain(args.source() + ": no coefficients: the binary form holds at least one");
      return kStatusBadInput;
    }
    const apps::OutputPart part = apps::binary_block(input.coefficients, world_rank() == 0, input.p, input.degree);
    return agreed_status(apps::write_parts(MPI_COMM_WORLD, args.to_binary, part), kStatusFailure);
  }

  mpi::FindRootsOptions options;
  options.workers = std::min(runtime.workers > 0 ? runtime.workers : default_worker_count(), kFindRootsMaxWorkers);
  if (args.progress) {
    options.progress = [](const char *line) { std::fputs(line, stderr); };
    if (world_rank() == 0) {
      std::fputs(engine_line.c_str(), stderr);
    }
  }
  mpi::FindRootsResult result;
  try {
    result = mpi::find_roots(MPI_COMM_WORLD, input.coefficients, input.first_index, input.degree, input.p, options);
  } catch (const std::invalid_argument &e) {
    complain(args.source() + ": " + e.what());
    return kStatusBadInput;
  } catch (const std::bad_alloc &) {
    complain("out of memory: the root finder's work arrays for " + apps::coefficients_text(input.degree + 1) +
             " do not fit in the memory available");
    return kStatusFailure;
  }

  const apps::OutputPart part = args.count ? apps::fixed_text(world_rank() == 0 ? std::to_string(result.root_count) + "\n" : "")
                                           : apps::roots_text(result.roots);
  return agreed_status(apps::write_parts(MPI_COMM_WORLD, args.output, part), kStatusFailure);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  // Every failure the ranks can agree on ends in run with the same status on
  // each; anything else is one rank's alone, and ends the whole job at once
  // rather than leave the others waiting for it.
  int status = kStatusFailure;
  try {
    status = run(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: rank %d: %s\n", kProgram, world_rank(),
                 dynamic_cast<const std::bad_alloc *>(&e) != nullptr ? "out of memory" : e.what());
    MPI_Abort(MPI_COMM_WORLD, kStatusFailure);
  }
  MPI_Finalize();
  return status;
}
