// The command line of graeffe-roots and graeffe-roots-mpi: one input file
// (absent or "-": standard input), "--" ending the options, options that
// take a value (--name VALUE or --name=VALUE) and flags spelled exactly.
// Each program lists its own options in two tables; the reading, its order
// and its messages are shared, so both programs answer a command line alike.
#pragma once

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "graeffe/classic/ntt.h"
#include "graeffe_roots_input.h"

namespace graeffe::apps {

// The exit statuses of both programs: 0 on success, 2 on bad usage or input,
// 1 on any other failure.
inline constexpr int kStatusFailure = 1;
inline constexpr int kStatusBadInput = 2;

// The arguments both programs take; each program's Arguments derives from it.
struct CommonArguments {
  const char *file = nullptr;   // null: standard input
  const char *prime = nullptr;  // --prime: the plain form
  bool leading_first = false;
  bool count = false;
  bool progress = false;
  bool help = false;
  bool version = false;
  std::string error;  // the first fault, empty when the line is sound

  bool from_stdin() const { return file == nullptr || std::strcmp(file, "-") == 0; }
  // The input's name in messages.
  std::string source() const { return from_stdin() ? "<stdin>" : file; }
};

// An option with a value; metavar names it in "needs a value" ("P", "FILE").
template <class Arguments>
struct ValueOption {
  const char *name;
  const char *metavar;
  const char *Arguments::*field;
};
// A flag, by its whole spelling ("--check=complete" is a flag of the name
// "--check": a repeat is told by the name).
template <class Arguments>
struct FlagOption {
  const char *spelling;
  bool Arguments::*field;
};

// The name of an option as written, without its value ("--prime=7" is
// "--prime", "--check=complete" is "--check").
inline std::string option_name(const std::string &arg) { return arg.substr(0, arg.find('=')); }

// Reads argv[1 … argc − 1] into *a with the program's tables, stopping at the
// first fault (a second input file, an option given twice, a value missing,
// an unknown option, --leading-first without --prime), whose line goes to
// a->error.
template <class Arguments>
void read_options(int argc, char **argv, std::span<const ValueOption<Arguments>> values,
                  std::span<const FlagOption<Arguments>> flags, Arguments *a) {
  std::vector<std::string> seen;
  bool options_end = false;
  for (int i = 1; i < argc && a->error.empty(); i++) {
    const std::string arg = argv[i];
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      if (a->file != nullptr) {
        a->error = "more than one input file: '" + std::string(a->file) + "' and '" + arg + "'";
      }
      a->file = argv[i];
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    const std::string name = option_name(arg);
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      a->error = name + " is given more than once";
      break;
    }
    seen.push_back(name);
    const auto value = std::find_if(values.begin(), values.end(),
                                    [&](const ValueOption<Arguments> &o) { return name == o.name; });
    const auto flag = std::find_if(flags.begin(), flags.end(),
                                   [&](const FlagOption<Arguments> &o) { return arg == o.spelling; });
    if (value != values.end()) {
      if (name.size() < arg.size()) {
        a->*(value->field) = argv[i] + name.size() + 1;
      } else if (i + 1 == argc) {
        a->error = name + " needs a value: " + name + " " + value->metavar;
      } else {
        a->*(value->field) = argv[++i];
      }
    } else if (flag != flags.end()) {
      a->*(flag->field) = true;
    } else {
      a->error = "unknown option '" + arg + "'";
    }
  }
  if (a->error.empty() && a->leading_first && a->prime == nullptr) {
    a->error = "--leading-first is for the plain form, which needs --prime P";
  }
}

// The prime of the plain form (--prime), p = 0 without the option.
inline PrimeValue plain_prime(const CommonArguments &a) {
  return a.prime != nullptr ? parse_prime_argument(a.prime) : PrimeValue{};
}

// The line that names the level of the transform engine in use
// (GRAEFFE_ENGINE, or the one chosen for this processor).
inline std::string engine_line() {
  return "transform engine: " + vector_engine_description(vector_engine()) + "\n";
}

}  // namespace graeffe::apps
