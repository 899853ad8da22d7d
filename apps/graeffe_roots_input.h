// The input of graeffe-roots: a polynomial over Z/pZ as text, in one of two
// forms, read a chunk at a time.
//
//   nmod_poly form:  len p c0 c1 … c_{len−1}   (FLINT's text form of a polynomial)
//   plain form:      c0 c1 … c_d                (p from --prime; or c_d … c0)
//
// Tokens are runs of bytes other than blanks, tabs, carriage returns, form
// feeds and newlines. A number is a decimal integer with an optional sign.
// The length lies in 0 … kMaxCoefficients, the prime must be a prime below
// 2^63 (2 included), and a coefficient is any signed or unsigned 64-bit value
// (−2^63 … 2^64 − 1), reduced mod p as it is read. The first fault ends the
// reading with one message naming the line and the field; memory grows only
// with the coefficients actually read, never with a declared length.
//
// A parser may also start in the middle of an input (InputParser::resume),
// so that the ranks of graeffe-roots-mpi each parse their own byte range
// with the same rules and the same messages.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graeffe/classic/field.h"
#include "graeffe/find_roots.h"

namespace graeffe::apps {

// The most coefficients an input may hold: one more than the largest degree.
inline constexpr LONG kMaxCoefficients = kFindRootsMaxDegree + 1;

// Bytes of a token kept for messages; longer tokens are shown cut.
inline constexpr std::size_t kShownTokenBytes = 24;

// "1 coefficient", "2 coefficients".
inline std::string coefficients_text(LONG n) {
  return std::to_string(n) + (n == 1 ? " coefficient" : " coefficients");
}

inline bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// One decimal integer, a byte at a time: an optional sign, then digits. The
// magnitude saturates (and the number is out of range) above 2^64 − 1.
class NumberScanner {
 public:
  enum class Status { kValue, kNotNumber, kTooLarge };

  void push(unsigned char c) {
    if (bytes_ < kShownTokenBytes) {
      shown_[bytes_] = static_cast<char>(c);
    }
    const bool first = bytes_++ == 0;
    if (first && (c == '+' || c == '-')) {
      negative_ = c == '-';
    } else if (c >= '0' && c <= '9') {
      digits_ = true;
      const UINT64 digit = c - '0';
      if (magnitude_ > (~UINT64{0} - digit) / 10) {
        too_large_ = true;
      } else {
        magnitude_ = magnitude_ * 10 + digit;
      }
    } else {
      bad_byte_ = true;
    }
  }

  Status status() const {
    if (bad_byte_ || !digits_) {
      return Status::kNotNumber;
    }
    return too_large_ ? Status::kTooLarge : Status::kValue;
  }
  bool negative() const { return negative_ && magnitude_ != 0; }
  std::size_t bytes() const { return bytes_; }
  UINT64 magnitude() const { return magnitude_; }
  // The token for a message: quoted, bytes other than printable ASCII as
  // \xHH, cut after kShownTokenBytes bytes.
  std::string shown() const {
    std::string text = "\"";
    for (std::size_t i = 0; i < std::min(bytes_, kShownTokenBytes); i++) {
      const auto c = static_cast<unsigned char>(shown_[i]);
      if (c > 0x20 && c < 0x7f) {
        text += static_cast<char>(c);
      } else {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        text += hex;
      }
    }
    text += bytes_ > kShownTokenBytes ? "...\"" : "\"";
    return text;
  }

 private:
  char shown_[kShownTokenBytes] = {};  // the first bytes of the token
  std::size_t bytes_ = 0;
  bool negative_ = false;
  bool digits_ = false;
  bool bad_byte_ = false;
  bool too_large_ = false;
  UINT64 magnitude_ = 0;
};

// The prime of a token: its value, or the message naming what is wrong.
struct PrimeValue {
  LONG p = 0;
  std::string error;
};

inline PrimeValue prime_from(const NumberScanner &number) {
  PrimeValue out;
  if (number.status() == NumberScanner::Status::kNotNumber) {
    out.error = number.shown() + " is not a decimal integer";
  } else if (number.status() == NumberScanner::Status::kTooLarge || number.negative() ||
             number.magnitude() >> 63 != 0) {
    out.error = number.shown() + " is out of range: p must be a prime below 2^63";
  } else {
    out.p = static_cast<LONG>(number.magnitude());
    try {
      validate_find_roots_prime(out.p);
    } catch (const std::invalid_argument &e) {
      out.error = e.what();
      out.p = 0;
    }
  }
  return out;
}

// The value of --prime P.
inline PrimeValue parse_prime_argument(std::string_view text) {
  NumberScanner number;
  for (const char c : text) {
    number.push(static_cast<unsigned char>(c));
  }
  PrimeValue out = prime_from(number);
  if (!out.error.empty()) {
    out.error = "--prime: " + out.error;
  }
  return out;
}

enum class InputForm {
  kNmodPoly,  // len p c0 … c_{len−1}
  kPlain,     // the coefficients only
};

struct ParsedInput {
  std::vector<LONG> coefficients;  // in [0, p), constant term first
  LONG p = 0;
  std::string error;  // "<source>:<line>: <field>: <fault>"; empty when the input is good
};

// Reads an input a chunk at a time: feed() every chunk in order, then
// finish(). p is the prime of the plain form (validated by the caller);
// leading_first reads the plain form's coefficients from the leading one down;
// source names the input in messages. At most max_coefficients are taken.
class InputParser {
 public:
  InputParser(InputForm form, LONG p, bool leading_first, std::string source,
              LONG max_coefficients = kMaxCoefficients)
      : form_(form),
        leading_first_(leading_first),
        source_(std::move(source)),
        max_coefficients_(max_coefficients) {
    result_.p = form == InputForm::kPlain ? p : 0;
    field_ = form == InputForm::kPlain ? Field::kCoefficient : Field::kLength;
  }

  // A parser that goes on from the middle of an input, at the start of a
  // token: the coefficient number coefficient_index + 1 is next (after a
  // length of `length` in the nmod_poly form, where a token past the length
  // is trailing text), on line `line` (counted from 0) of the input. Its
  // tokens are counted from token_index (tokens_ended()).
  static InputParser resume(InputForm form, LONG p, LONG length, LONG coefficient_index, LONG line,
                            std::string source, LONG max_coefficients = kMaxCoefficients) {
    InputParser parser(form, p, false, std::move(source), max_coefficients);
    parser.result_.p = p;
    parser.length_ = length;
    parser.read_ = coefficient_index;
    parser.line_ = parser.token_line_ = line;
    parser.tokens_ = coefficient_index;
    parser.field_ = form == InputForm::kNmodPoly && coefficient_index >= length ? Field::kTrailing
                                                                                : Field::kCoefficient;
    return parser;
  }

  // The nmod_poly form's length and prime are read (or the plain form's
  // coefficients are next).
  bool header_read() const { return field_ == Field::kCoefficient || field_ == Field::kTrailing; }
  LONG length() const { return length_; }
  LONG prime() const { return result_.p; }
  LONG lines() const { return line_; }  // lines ended so far
  LONG last_token_line() const { return token_line_; }
  bool in_token() const { return in_token_; }
  // The tokens ended so far, counted from resume's coefficient_index (from 0
  // for a parser that starts at the top of the input, its length and prime
  // included); once a fault is found, the faulty token is the last of them.
  LONG tokens_ended() const { return tokens_; }

  // Takes the next n bytes; false once a fault has been found (the rest of
  // the input need not be read).
  bool feed(const char *data, std::size_t n) {
    for (std::size_t i = 0; i < n && result_.error.empty(); i++) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (is_blank(c)) {
        if (in_token_) {
          end_token();
        }
        line_ += c == '\n';
      } else {
        if (!in_token_) {
          in_token_ = true;
          token_line_ = line_;
          number_ = NumberScanner();
        }
        number_.push(c);
        // A token that cannot be a number any more fails whatever follows;
        // it ends once the bytes its message shows are in, so an endless
        // input without blanks (/dev/zero) is not read to its end.
        if (number_.status() != NumberScanner::Status::kValue &&
            number_.bytes() > kShownTokenBytes) {
          end_token();
        }
      }
    }
    return result_.error.empty();
  }

  // The end of a part of the input (the parser resumed): the coefficients
  // read and the first fault among them, without the checks of the end of
  // the whole input.
  ParsedInput finish_part() {
    if (in_token_ && result_.error.empty()) {
      end_token();
    }
    if (!result_.error.empty()) {
      result_.coefficients.clear();
    }
    return std::move(result_);
  }

  // The end of the input: the polynomial and its prime, or the fault.
  ParsedInput finish() {
    if (in_token_ && result_.error.empty()) {
      end_token();
    }
    if (result_.error.empty()) {
      switch (field_) {
        case Field::kLength:
          fail(kNoLine, "the input is empty: expected the length, the prime and the coefficients");
          break;
        case Field::kPrime:
          fail(token_line_, "the input ends before the prime");
          break;
        case Field::kCoefficient:
          if (form_ == InputForm::kNmodPoly) {
            fail(token_line_, "the input ends after " + std::to_string(read_) + " of the " +
                                  coefficients_text(length_) + " its length declares");
          }
          break;
        case Field::kTrailing:
          break;
      }
    }
    if (!result_.error.empty()) {
      result_.coefficients.clear();
    } else if (leading_first_) {
      std::reverse(result_.coefficients.begin(), result_.coefficients.end());
    }
    return std::move(result_);
  }

 private:
  enum class Field { kLength, kPrime, kCoefficient, kTrailing };

  static constexpr LONG kNoLine = -1;

  // The message, after the source and the line (counted from 1) it is about.
  void fail(LONG line, const std::string &message) {
    std::string &e = result_.error;
    e = source_;
    if (line != kNoLine) {
      e += ':';
      e += std::to_string(line + 1);
    }
    e += ": ";
    e += message;
  }

  void end_token() {
    in_token_ = false;
    tokens_++;
    const NumberScanner::Status status = number_.status();
    switch (field_) {
      case Field::kLength:
        if (status == NumberScanner::Status::kNotNumber) {
          fail(token_line_, "the length: " + number_.shown() + " is not a decimal integer");
        } else if (status == NumberScanner::Status::kTooLarge || number_.negative() ||
                   number_.magnitude() > static_cast<UINT64>(max_coefficients_)) {
          fail(token_line_, "the length: " + number_.shown() + " is out of range (0 to " +
                                std::to_string(max_coefficients_) + ")");
        } else {
          length_ = static_cast<LONG>(number_.magnitude());
          // Room grows with what is read, not with what is declared.
          result_.coefficients.reserve(static_cast<std::size_t>(std::min<LONG>(length_, 1 << 16)));
          field_ = Field::kPrime;
        }
        return;
      case Field::kPrime: {
        const PrimeValue prime = prime_from(number_);
        if (!prime.error.empty()) {
          fail(token_line_, "the prime: " + prime.error);
        } else {
          result_.p = prime.p;
          field_ = length_ == 0 ? Field::kTrailing : Field::kCoefficient;
        }
        return;
      }
      case Field::kCoefficient:
        coefficient(status);
        return;
      case Field::kTrailing:
        fail(token_line_, "trailing text " + number_.shown() + " after the " +
                              coefficients_text(length_));
        return;
    }
  }

  void coefficient(NumberScanner::Status status) {
    const std::string field = "coefficient number " + std::to_string(read_ + 1) + ": ";
    if (form_ == InputForm::kPlain && read_ == max_coefficients_) {
      fail(token_line_, "more than " + coefficients_text(max_coefficients_));
      return;
    }
    if (status == NumberScanner::Status::kNotNumber) {
      fail(token_line_, field + number_.shown() + " is not a decimal integer");
      return;
    }
    const UINT64 p = static_cast<UINT64>(result_.p);
    const UINT64 magnitude = number_.magnitude();
    if (status == NumberScanner::Status::kTooLarge ||
        (number_.negative() && magnitude > UINT64{1} << 63)) {
      fail(token_line_, field + number_.shown() +
                            " is out of range: a coefficient is a 64-bit integer, from "
                            "-9223372036854775808 to 18446744073709551615");
      return;
    }
    const UINT64 r = magnitude % p;
    result_.coefficients.push_back(static_cast<LONG>(number_.negative() && r != 0 ? p - r : r));
    read_++;
    if (form_ == InputForm::kNmodPoly && read_ == length_) {
      field_ = Field::kTrailing;
    }
  }

  InputForm form_;
  bool leading_first_;
  std::string source_;
  LONG max_coefficients_;
  ParsedInput result_;
  Field field_;
  LONG length_ = 0;  // the declared length (nmod_poly form)
  LONG read_ = 0;    // coefficients read so far
  LONG line_ = 0;    // lines ended so far
  LONG token_line_ = 0;
  LONG tokens_ = 0;  // tokens ended
  bool in_token_ = false;
  NumberScanner number_;
};

// Opens FILE for reading (null: standard input), or names why it cannot be
// read: missing, not permitted, a directory (which opens on Linux; only its
// reads fail). source names it in the message.
inline std::FILE *open_input(const char *file, const std::string &source, std::string *error) {
  std::FILE *in = file == nullptr ? stdin : std::fopen(file, "rb");
  if (in == nullptr) {
    *error = "cannot open " + source + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat status;
  if (file != nullptr && fstat(fileno(in), &status) == 0 && S_ISDIR(status.st_mode)) {
    *error = "cannot open " + source + ": " + std::strerror(EISDIR);
    std::fclose(in);
    return nullptr;
  }
  return in;
}

// The input read, or why not: a fault of the input or a file that cannot be
// opened as one to read (the user's to fix), or a read that failed
// (read_failed).
struct InputRead {
  ParsedInput parsed;
  bool read_failed = false;
};

// Bytes read from a stream at a time.
inline constexpr std::size_t kReadChunk = 1 << 16;

// Reads an open stream through the parser, up to its end or the first fault.
inline InputRead read_stream(std::FILE *in, const std::string &source, InputForm form, LONG p,
                             bool leading_first) {
  InputRead result;
  InputParser parser(form, p, leading_first, source);
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
    if (!parser.feed(chunk.data(), n) || n < chunk.size()) {
      break;
    }
  }
  if (std::ferror(in)) {
    result.parsed.error = "cannot read " + source + ": " + std::strerror(errno);
    result.read_failed = true;
  } else {
    result.parsed = parser.finish();
  }
  return result;
}

// Reads FILE (null: standard input) through the parser, up to its end or the
// first fault.
inline InputRead read_input(const char *file, const std::string &source, InputForm form, LONG p,
                            bool leading_first) {
  InputRead result;
  std::FILE *in = open_input(file, source, &result.parsed.error);
  if (in == nullptr) {
    return result;
  }
  result = read_stream(in, source, form, p, leading_first);
  if (file != nullptr) {
    std::fclose(in);
  }
  return result;
}

// Parses a whole input held in memory (tests, fuzzing).
inline ParsedInput parse_input(std::string_view text, InputForm form, LONG p, bool leading_first,
                               const std::string &source = "<input>") {
  InputParser parser(form, p, leading_first, source);
  parser.feed(text.data(), text.size());
  return parser.finish();
}

}  // namespace graeffe::apps
