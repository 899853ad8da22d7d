// Conversions shared by the bindings: Python integers and NumPy arrays to the
// library's 64-bit words, the roots back to NumPy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <span>
#include <vector>

#include "graeffe/classic/field.h"

namespace graeffe::python {

namespace py = pybind11;

// Imports NumPy and makes the bindings' NumPy state, at module import (the
// import lock held): done later, by the first call, two threads could meet
// in a one-time initialisation of that state that imports NumPy, one holding
// the GIL and waiting for the initialisation, the other inside it waiting for
// the GIL. Raises ImportError, naming this interpreter and the one the module
// was built with, when NumPy cannot be imported.
void load_numpy();

// obj.__index__() as a Python int: TypeError for a float, a string, ….
py::int_ index_of(py::handle obj);

// p as the library takes it: any object with __index__ (TypeError otherwise).
// A value outside the 64-bit signed range is refused with the library's
// words (ValueError): "p = … is not below 2^63" or "… is not prime", then
// "p must be " and the rule (find_roots takes 2, the other routines odd
// primes only).
inline constexpr const char kOddPrimeRule[] = "an odd prime below 2^63";
inline constexpr const char kAnyPrimeRule[] = "a prime below 2^63";
LONG prime_argument(py::handle p, const char *rule = kOddPrimeRule);

// A worker count as the library takes it: None is default_worker_count()
// (the processors this process may run on, as graeffe-roots); any object with
// __index__ but a bool otherwise (TypeError for a bool). A count outside int
// is refused (ValueError) in the library's own words; the library checks the
// range 1 … 1024.
int worker_count(py::handle workers);

// Coefficients as 64-bit words with the same residues mod p, in the order
// given, and a view of them. A NumPy array of a signed dtype of 64 bits,
// contiguous, is viewed in place; other integer arrays, lists, tuples and
// iterables of Python integers (of any size and sign: those outside 64 bits
// are reduced mod p in Python's arithmetic) are copied. Non-integers, bools,
// bytes and bytearray (whose items would read as integers), NumPy float,
// complex and bool arrays, and arrays of more than one dimension raise
// TypeError or ValueError. reverse: the last coefficient comes first. p must
// be valid (validateprime64s).
class Coefficients {
 public:
  Coefficients(py::handle values, LONG p, bool reverse);
  std::span<const LONG> view() const { return view_; }

 private:
  void copy_integers(py::handle values, LONG p);

  py::object keep_;  // the array viewed in place
  std::vector<LONG> words_;
  std::span<const LONG> view_;
};

// The cancel hook: runs the Python signal handlers that are due, with the GIL
// taken for the moment. Python runs them only on its main thread, where the
// rounds run when find_roots is called from it (a call from another thread is
// left to run, as Python leaves that thread's work); a handler's exception,
// KeyboardInterrupt for Ctrl-C, ends the search and is raised by the call.
// A C-level handler of our own would replace the one the user chose with the
// signal module and see only the signals it was made for.
bool signal_handler_raised();

// The words (each in [0, 2^63)) as a NumPy uint64 array that owns them.
py::array_t<std::uint64_t> to_uint64_array(std::vector<LONG> &&words);

}  // namespace graeffe::python
