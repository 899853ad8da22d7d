// find_roots_batch for Python: the polynomials and primes converted (the rows
// of a 2-D int64 array viewed in place), the GIL released for the whole
// batch, the roots back as a list of NumPy uint64 arrays; the polynomials
// refused are named together once the others are done (BatchError).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "convert.h"
#include "graeffe/batch.h"

namespace graeffe::python {

namespace {

// graeffe.BatchError, made when the module is bound.
py::handle batch_error;

// The polynomials as the batch takes them: each row (a 2-D array) or item (a
// sequence of coefficient sequences) converted for its own prime. A prime
// the library refuses leaves its polynomial unconverted (the batch gives that
// entry the refusal); one outside 64 bits is that entry's error here.
struct BatchInput {
  std::vector<Coefficients> polynomials;
  std::vector<LONG> primes;
  std::map<std::size_t, std::string> errors;  // the entries refused before the batch

  BatchInput(const py::handle &polys, const py::handle &p) {
    if (py::isinstance<py::str>(polys) || py::isinstance<py::bytes>(polys)) {
      throw py::type_error("polys must be an iterable of coefficient sequences or a 2-D array");
    }
    if (py::isinstance<py::array>(polys) && py::reinterpret_borrow<py::array>(polys).ndim() != 2) {
      throw py::value_error("polys must be a two-dimensional array (one row per polynomial), not " +
                            std::to_string(py::reinterpret_borrow<py::array>(polys).ndim()) +
                            "-dimensional");
    }
    // Any iterable of polynomials: a sequence as it is, others listed once.
    const py::sequence items = py::isinstance<py::sequence>(polys)
                                   ? py::reinterpret_borrow<py::sequence>(polys)
                                   : py::sequence(py::list(py::reinterpret_borrow<py::object>(polys)));
    const std::size_t count = items.size();
    const bool one_prime = !py::isinstance<py::sequence>(p);
    const py::sequence prime_list = one_prime ? py::sequence() : p.cast<py::sequence>();
    if (!one_prime && prime_list.size() != count) {
      throw py::value_error("find_roots_batch: " + std::to_string(prime_list.size()) +
                            " primes for " + std::to_string(count) + " polynomials");
    }
    polynomials.reserve(count);
    primes.reserve(count);
    const py::list empty;
    for (std::size_t i = 0; i < count; i++) {
      LONG prime = 0;
      bool valid = false;
      try {
        prime = prime_argument(one_prime ? p : prime_list[i], kAnyPrimeRule);
        validate_find_roots_prime(prime);
        valid = true;
      } catch (const py::value_error &e) {
        errors[i] = e.what();
      } catch (const std::invalid_argument &) {
        // The batch refuses it with find_roots' message.
      }
      primes.push_back(prime);
      polynomials.emplace_back(valid ? py::handle(items[i]) : py::handle(empty), valid ? prime : 3,
                               false);
    }
  }
};

py::list search_batch(const py::handle &polys, const py::handle &p, const py::handle &workers,
                      bool multiplicities) {
  const BatchInput input(polys, p);
  FindRootsOptions options;
  options.workers = worker_count(workers);
  options.multiplicities = multiplicities;
  options.cancel = signal_handler_raised;
  std::vector<std::span<const LONG>> views;
  views.reserve(input.polynomials.size());
  for (const Coefficients &c : input.polynomials) {
    views.push_back(c.view());
  }
  std::vector<FindRootsBatchEntry> entries;
  {
    const py::gil_scoped_release release;
    entries = find_roots_batch(views, input.primes, options);
  }
  std::map<std::size_t, std::string> errors = input.errors;
  py::list results;
  for (std::size_t i = 0; i < entries.size(); i++) {
    if (errors.count(i) == 0 && !entries[i].ok()) {
      errors[i] = entries[i].message;
    }
    if (errors.count(i) != 0) {
      results.append(py::none());
    } else if (multiplicities) {
      results.append(py::make_tuple(to_uint64_array(std::move(entries[i].result.roots)),
                                    to_uint64_array(std::move(entries[i].result.multiplicities))));
    } else {
      results.append(to_uint64_array(std::move(entries[i].result.roots)));
    }
  }
  if (!errors.empty()) {
    py::dict by_index;
    for (const auto &[i, message] : errors) {
      by_index[py::int_(i)] = message;
    }
    const auto [first, message] = *errors.begin();
    const std::string text = "polynomial " + std::to_string(first) + ": " + message +
                             (errors.size() > 1 ? " (and " + std::to_string(errors.size() - 1) +
                                                      " more; see .errors)"
                                                : "");
    py::object error = batch_error(text);
    error.attr("index") = first;
    error.attr("errors") = by_index;
    error.attr("results") = results;
    PyErr_SetObject(batch_error.ptr(), error.ptr());
    throw py::error_already_set();
  }
  return results;
}

constexpr const char kBatchDoc[] = R"(The distinct roots in Z/pZ of each polynomial, in input order: a list of
sorted NumPy uint64 arrays, as find_roots gives for each one alone.

polys: an iterable of coefficient sequences (each as find_roots takes it,
constant term first), or a 2-D integer NumPy array with one polynomial per
row (zero leading coefficients are dropped, so rows may be padded). p: a
prime below 2^63 (2 included), or a sequence with one prime per polynomial.
workers: worker threads, 1 to 1024; None: one per processor this process may
run on. Small polynomials
are searched many at a time, one per worker; large ones one at a time on all
of them. The roots are the same for any count.

A polynomial find_roots would refuse (a bad prime, the zero polynomial) does
not stop the others: once all are done, BatchError (a ValueError) is raised,
naming the first such polynomial; its .index is that polynomial, .errors maps
every refused index to its message, .results holds every result (None where
refused). multiplicities=True: each result is (roots, multiplicities), two
uint64 arrays, as find_roots(..., multiplicities=True) gives. The GIL is
released during the batch; Ctrl-C ends it.)";

}  // namespace

void bind_batch(py::module_ &m) {
  batch_error = PyErr_NewExceptionWithDoc(
      "graeffe.BatchError",
      "Raised by find_roots_batch once every polynomial is done when some were refused: .index "
      "(the first refused), .errors ({index: message}), .results (None where refused).",
      PyExc_ValueError, nullptr);
  if (!batch_error) {
    throw py::error_already_set();
  }
  m.attr("BatchError") = batch_error;
  m.def("find_roots_batch", &search_batch, kBatchDoc, py::arg("polys"), py::arg("p"),
        py::kw_only(), py::arg("workers") = py::none(), py::arg("multiplicities") = false);
}

}  // namespace graeffe::python
