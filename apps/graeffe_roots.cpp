// graeffe-roots: the distinct roots in Z/pZ of a polynomial read from a file
// or standard input, sorted, one per line on standard output. Messages go to
// standard error; exit status 0 on success, 2 on bad usage or input, 1 on any
// other failure (a failed check included).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "graeffe/classic/ntt.h"
#include "graeffe/classic/parallel.h"
#include "graeffe/find_roots.h"
#include "graeffe/version.h"
#include "graeffe_roots_input.h"
#include "graeffe_roots_options.h"

using namespace graeffe;

namespace {

// Turns a command line and a polynomial into sorted roots on standard output. Control passes from
// main into run, which settles the options, help, version, memory limit and prime before it
// touches the input, then hands the parsed coefficients to find_roots and prints the result.
// Faults arrive either as a non-empty error string or as an exception, and run or main turns them
// into one line through complain and an exit status. Standard output carries results only, so
// checks and progress go to standard error.
constexpr const char kProgram[] = "graeffe-roots";
using apps::kStatusBadInput;
using apps::kStatusFailure;

constexpr const char kUsage[] =
    "usage: graeffe-roots [options] [FILE]\n"
    "Prints the distinct roots in Z/pZ of a polynomial, sorted, one per line.\n"
    "The polynomial is read from FILE, or from standard input when FILE is absent or -:\n"
    "  len p c0 c1 ... c_{len-1}   FLINT's nmod_poly text form (the default)\n"
    "  c0 c1 ... c_d               with --prime P: the coefficients, constant term first\n"
    "Options:\n"
    "  --prime P, --prime=P   read the plain form, over Z/PZ\n"
    "  --leading-first        the plain form starts with the leading coefficient\n"
    "  --count                print only the number of roots\n"
    "  --multiplicities       print each root with its multiplicity: root multiplicity\n"
    "  --check                verify every root by evaluation and say so on standard error\n"
    "  --check=complete       also prove that no root is missing: their number is\n"
    "                         deg gcd(f, x^p - x)\n"
    "  --progress             print the root finder's progress lines on standard error\n"
    "  --workers=N            N worker threads, 1 to 1024 (default: one per hardware thread)\n"
    "  -h, --help             print this text\n"
    "  --version              print the version and the transform engine in use\n"
    "Exit status: 0 on success, 2 on bad usage or input, 1 on any other failure\n"
    "(a failed check included).\n";

// One line on standard error, after the program's name.
void complain(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// A bad command line: one line, with a pointer to the usage text.
int usage_error(const std::string &message) {
  complain(message + " (see " + kProgram + " --help)");
  return kStatusBadInput;
}

// The option tables below refer to these fields by pointer to member. prime, count and the other
// shared fields come from the base, and their member pointers convert to ones of Arguments.
struct Arguments : apps::CommonArguments {
  bool multiplicities = false;
  bool check = false;
  bool check_complete = false;
};

// The first option given twice among argv[1 … argc − 1] (before "--"), or
// empty: an option repeated with another value would leave the user to guess
// which one was used. --workers is read (and taken out) before the others,
// so this runs on the full command line.
std::string repeated_option(int argc, char **argv) {
  std::vector<std::string> seen;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--") {
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      continue;
    }
    const std::string name = apps::option_name(arg);
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      return name;
    }
    seen.push_back(name);
    // Only the spelling with a separate value skips an argument; --prime=7 holds its own. An
    // option added to kValueOptions needs its name here too, or a value that begins with a dash
    // would be taken for an option.
    if (arg == "--prime" || arg == "--workers") {
      i++;  // the value, whatever it looks like
    }
  }
  return "";
}

constexpr apps::ValueOption<Arguments> kValueOptions[] = {{"--prime", "P", &Arguments::prime}};
constexpr apps::FlagOption<Arguments> kFlags[] = {
    {"--leading-first", &Arguments::leading_first},   {"--count", &Arguments::count},
    {"--multiplicities", &Arguments::multiplicities}, {"--check", &Arguments::check},
    {"--check=complete", &Arguments::check_complete}, {"--progress", &Arguments::progress},
    {"-h", &Arguments::help},                         {"--help", &Arguments::help},
    {"--version", &Arguments::version}};

Arguments read_arguments(int argc, char **argv) {
  Arguments a;
  apps::read_options<Arguments>(argc, argv, kValueOptions, kFlags, &a);
  // The complete check includes the evaluation check: --check=complete alone sets check as well.
  a.check = a.check || a.check_complete;
  return a;
}

// Flushes standard output; false, with a line naming what was being written,
// when the writing failed.
bool written(const char *what) {
  // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
  // that failed earlier, since the stream keeps its error flag.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain(std::string("cannot write ") + what + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

int run(int argc, char **argv) {
  if (const std::string twice = repeated_option(argc, argv); !twice.empty()) {
    return usage_error(twice + " is given more than once");
  }
  // Must come before read_arguments, whose tables have no entry for --workers.
  const RuntimeOptions runtime = take_runtime_options(&argc, argv, kFindRootsMaxWorkers);
  if (!runtime.error.empty()) {
    return usage_error(runtime.error);
  }
  const Arguments args = read_arguments(argc, argv);
  if (!args.error.empty()) {
    return usage_error(args.error);
  }
  // Reached only when the whole command line is valid, so a bad option beside --help is still a
  // usage error. Help wins over --version.
  if (args.help) {
    std::fputs(kUsage, stdout);
    return written("the usage text") ? 0 : kStatusFailure;
  }
  const std::string engine_line = apps::engine_line();
  if (args.version) {
    std::printf("%s %s\n%s", kProgram, GRAEFFE_VERSION, engine_line.c_str());
    return 0;
  }

  // A bad memory limit is the user's to fix, whatever the input.
  if (const char *limit = std::getenv(kMemoryLimitVariable); limit != nullptr && *limit != 0) {
    try {
      // The result is dropped, as only the exception matters here. A variable that is set but
      // empty counts as unset.
      parse_memory_limit(limit);
    } catch (const std::invalid_argument &e) {
      complain(e.what());
      return kStatusBadInput;
    }
  }

  FindRootsOptions options;
  options.workers = runtime.workers > 0 ? runtime.workers : default_worker_count();
  // The limit matters for the default, which follows the machine: 1500 hardware threads would be
  // cut to the 1024 that the usage text allows.
  if (options.workers > kFindRootsMaxWorkers) {
    options.workers = kFindRootsMaxWorkers;
  }
  options.check = args.check;
  options.check_complete = args.check_complete;
  // With --count no multiplicity is printed, so none is asked for. The printing loop below runs
  // only without --count, where this equals args.multiplicities.
  options.multiplicities = args.multiplicities && !args.count;
  if (args.progress) {
    options.progress = [](const char *line) { std::fputs(line, stderr); };
    std::fputs(engine_line.c_str(), stderr);
  }

  // Checked before any reading, so a bad --prime is reported without waiting on standard input.
  const apps::PrimeValue plain_prime = apps::plain_prime(args);
  if (!plain_prime.error.empty()) {
    complain(plain_prime.error);
    return kStatusBadInput;
  }
  // The presence of --prime alone picks the form. "3 7 1 0 1" is by default length 3, prime 7 and
  // coefficients 1, 0, 1; with --prime 7 it is five coefficients, reduced to 3, 0, 1, 0, 1.
  const apps::InputRead read =
      apps::read_input(args.from_stdin() ? nullptr : args.file, args.source(),
                       args.prime != nullptr ? apps::InputForm::kPlain : apps::InputForm::kNmodPoly,
                       plain_prime.p, args.leading_first);
  const apps::ParsedInput &input = read.parsed;
  if (!input.error.empty()) {
    complain(input.error);
    // A file that cannot be opened gives status 2; only a read that breaks off midway gives 1.
    return read.read_failed ? kStatusFailure : kStatusBadInput;
  }

  FindRootsResult result;
  try {
    result = find_roots(input.coefficients, input.p, options);
  } catch (const std::invalid_argument &e) {
    // Text that parses can still be refused by find_roots; the message then names the source but
    // no line.
    complain(args.source() + ": " + e.what());
    return kStatusBadInput;
  } catch (const std::bad_alloc &) {
    // Only this call can report the size. Memory that runs out while the input is read ends in
    // main's shorter message.
    complain("out of memory: the root finder's work arrays for " +
             apps::coefficients_text(static_cast<LONG>(input.coefficients.size())) +
             " do not fit in the memory available");
    return kStatusFailure;
  }

  if (args.count) {
    std::printf("%zu\n", result.roots.size());
  } else {
    for (std::size_t i = 0; i < result.roots.size(); i++) {
      if (args.multiplicities) {
        std::printf("%lld %lld\n", result.roots[i], result.multiplicities[i]);
      } else {
        std::printf("%lld\n", result.roots[i]);
      }
    }
  }
  // Comes before the check lines, so no check is reported when the roots did not reach the output.
  if (!written("the roots")) {
    return kStatusFailure;
  }
  if (result.checked) {
    const std::size_t n = result.roots.size();
    complain(n == 0   ? std::string("check: no roots to verify")
             : n == 1 ? std::string("check: f(r) = 0 for the 1 root (verified by evaluation)")
                      : "check: f(r) = 0 for each of the " + std::to_string(n) +
                            " roots (verified by evaluation)");
  }
  // x^p - x is the product of x - a over every a in Z/pZ, so the gcd has one linear factor per
  // distinct root and its degree is their number. For (x - 1)^2 (x^2 + 1) over Z/7Z the gcd is x -
  // 1, degree 1.
  if (result.complete) {
    complain("check: no root is missing: deg gcd(f, x^p - x) = " +
             std::to_string(result.roots.size()));
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc &) {
    complain("out of memory");
  } catch (const std::exception &e) {
    complain(e.what());
  }
  return kStatusFailure;
}
