// Conversions between Python's integers and NumPy arrays and 64-bit words.
#include "convert.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>

#include "graeffe/classic/parallel.h"
#include "graeffe/find_roots.h"

namespace graeffe::python {

namespace {

// A new reference from the C API as a Python int; its null (an exception
// raised) rethrown.
py::int_ int_or_throw(PyObject *result) {
  if (result == nullptr) {
    throw py::error_already_set();
  }
  // PyNumber_Index and PyNumber_Remainder hand back a reference the caller owns, so it is stolen
  // here; borrowing it would add a second count and leak the integer.
  return py::reinterpret_steal<py::int_>(result);
}

// The value of a Python int when it fits in 64 signed bits; overflow is set
// to +1 or −1 (and the result meaningless) when it does not.
LONG as_word(const py::int_ &value, int *overflow) {
  const long long word = PyLong_AsLongLongAndOverflow(value.ptr(), overflow);
  // −1 is an ordinary value too, and it is also what the call returns on overflow, without
  // raising. Only a pending exception tells a failure from these.
  if (word == -1 && PyErr_Occurred()) {
    throw py::error_already_set();
  }
  return word;
}

}  // namespace

void load_numpy() {
  try {
    py::module_::import("numpy");
  } catch (py::error_already_set &e) {
    // ModuleNotFoundError is a subclass of ImportError, so a NumPy that is absent and one that
    // fails to load both get the longer message. Any other exception passes through unchanged.
    if (!e.matches(PyExc_ImportError)) {
      throw;
    }
    const std::string here = py::str(py::module_::import("sys").attr("executable"));
    const std::string reason = py::str(e.value());
    throw py::import_error("graeffe needs NumPy, which this interpreter (" + here +
                           ") cannot import (" + reason + "); the module was built with " +
                           GRAEFFE_PYTHON_EXECUTABLE +
                           ", which has NumPy: run that interpreter, or install NumPy for this one");
  }
  // The dtypes of the conversions: their first use makes pybind11's table of
  // NumPy's C API, a one-time initialisation that imports numpy.core.
  py::dtype::of<std::int64_t>();
  py::dtype::of<std::uint64_t>();
}

py::int_ index_of(py::handle obj) { return int_or_throw(PyNumber_Index(obj.ptr())); }

LONG prime_argument(py::handle p, const char *rule) {
  const py::int_ value = index_of(p);
  int overflow = 0;
  const LONG word = as_word(value, &overflow);
  // Only values outside the signed word stop here: 2^63 sets overflow to +1, −2^63 − 1 sets it to
  // −1. A word such as −7, 0 or 9 is returned as it is, so the caller still has to validate it, as
  // search_words does.
  if (overflow != 0) {
    const std::string text = py::repr(value);
    throw py::value_error("p = " + text + (overflow > 0 ? " is not below 2^63" : " is not prime") +
                          ": p must be " + rule);
  }
  return word;
}

int worker_count(py::handle workers) {
  if (workers.is_none()) {
    return default_worker_count();
  }
  // bool is a subclass of int, so without this test True would pass index_of and ask for one
  // worker.
  if (PyBool_Check(workers.ptr())) {
    throw py::type_error("workers must be an integer or None, not a bool");
  }
  const py::int_ value = index_of(workers);
  int overflow = 0;
  const long long count = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // The range is tested before the cast, which would turn 2^32 + 1 into 1. Overflow needs its own
  // test because the count is then −1, which fits in an int. Values such as 0 or −5 go on to the
  // library.
  if (overflow != 0 || count < INT_MIN || count > INT_MAX) {
    throw py::value_error("workers must be from 1 to " + std::to_string(kFindRootsMaxWorkers) +
                          ", not " + std::string(py::repr(value)));
  }
  return static_cast<int>(count);
}

Coefficients::Coefficients(py::handle values, LONG p, bool reverse) {
  if (py::isinstance<py::array>(values)) {
    const auto array = py::reinterpret_borrow<py::array>(values);
    if (array.ndim() != 1) {
      throw py::value_error("coefficients must be a one-dimensional array, not " +
                            std::to_string(array.ndim()) + "-dimensional");
    }
    // NumPy's kind codes: 'i' signed, 'u' unsigned, 'O' Python objects. Bool, float and complex
    // arrays have other codes and end in the TypeError below.
    const char kind = array.dtype().kind();
    if (kind == 'u' && array.itemsize() == 8) {
      // Words above 2^63 − 1 are reduced here: as signed words they would
      // stand for other residues.
      const auto words = py::array_t<std::uint64_t, py::array::forcecast>::ensure(array);
      const auto at = words.unchecked<1>();
      words_.resize(static_cast<std::size_t>(at.shape(0)));
      for (py::ssize_t i = 0; i < at.shape(0); i++) {
        // With p = 7 the word 2^63 becomes 1; read as a signed word it would be −2^63, whose
        // residue is 6. The remainder is below p, so it fits in LONG.
        words_[static_cast<std::size_t>(i)] = static_cast<LONG>(at(i) % static_cast<std::uint64_t>(p));
      }
    } else if (kind == 'i' || kind == 'u') {
      // Narrower integers, signed or not, fit in int64 unchanged. An array that is already
      // contiguous int64 comes back as the same memory, any other as a converted copy.
      auto words = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(array);
      if (!words) {
        throw py::error_already_set();
      }
      // Viewing in place works only in the given order, since reversing there would alter the
      // caller's array. keep_ holds the array so that view_ stays valid, and the early return
      // stops the last line from replacing that view with the empty words_. The words seen this
      // way are not reduced and may be negative.
      if (!reverse) {
        view_ = {reinterpret_cast<const LONG *>(words.data()), static_cast<std::size_t>(words.size())};
        keep_ = std::move(words);
        return;
      }
      words_.assign(words.data(), words.data() + words.size());
    } else if (kind == 'O') {
      copy_integers(values, p);
    } else {
      throw py::type_error("coefficients must be integers, not a NumPy array of dtype " +
                           std::string(py::str(array.dtype())));
    }
  } else {
    copy_integers(values, p);
  }
  if (reverse) {
    // With the leading coefficient first, [1, 0, −4] becomes [−4, 0, 1], which is x^2 − 4 with the
    // constant term first.
    std::reverse(words_.begin(), words_.end());
  }
  // Taken last, once words_ has its final size: growing the vector could move its storage and
  // leave the view behind.
  view_ = words_;
}

void Coefficients::copy_integers(py::handle values, LONG p) {
  if (PyBytes_Check(values.ptr()) || PyByteArray_Check(values.ptr())) {
    throw py::type_error(std::string("coefficients must be integers, not ") +
                         Py_TYPE(values.ptr())->tp_name);
  }
  const py::int_ modulus(p);
  // Only a hint for the allocation: a generator may not know its length, and the vector grows as
  // items arrive.
  words_.reserve(py::len_hint(values));
  for (py::handle item : py::iter(values)) {
    if (PyBool_Check(item.ptr())) {
      throw py::type_error("coefficients must be integers, not bools");
    }
    const py::int_ value = index_of(item);
    int overflow = 0;
    LONG word = as_word(value, &overflow);
    // With p = 7, 2^64 is stored as 2 and −2^64 as 5, while a value that fits, such as −3, is
    // stored unreduced.
    if (overflow != 0) {
      // Python's remainder by p > 0 lies in [0, p).
      word = as_word(int_or_throw(PyNumber_Remainder(value.ptr(), modulus.ptr())), &overflow);
    }
    words_.push_back(word);
  }
}

bool signal_handler_raised() {
  const py::gil_scoped_acquire gil;
  // A nonzero result means a handler raised. The exception is picked up by error_already_set while
  // the GIL is still held, and it is what stops the search; false is the sole value returned.
  if (PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
  return false;
}

py::array_t<std::uint64_t> to_uint64_array(std::vector<LONG> &&words) {
  auto owner = std::make_unique<std::vector<LONG>>(std::move(words));
  const auto *data = reinterpret_cast<const std::uint64_t *>(owner->data());
  const auto size = static_cast<py::ssize_t>(owner->size());
  // The unique_ptr keeps ownership until the capsule exists, so the vector is freed if making the
  // capsule throws. Releasing it earlier would leak on that path, and not releasing it would free
  // the words twice.
  py::capsule release(owner.get(), [](void *v) { delete static_cast<std::vector<LONG> *>(v); });
  owner.release();
  // Given a base object, pybind11 wraps the memory without copying it; the capsule deletes the
  // vector when the last array using it goes away.
  return py::array_t<std::uint64_t>({size}, {static_cast<py::ssize_t>(sizeof(LONG))}, data, release);
}

}  // namespace graeffe::python
