// sparse_interpolate for Python: the values converted as find_roots'
// coefficients are, the GIL released during the interpolation, the terms
// back as two NumPy uint64 arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "convert.h"
#include "graeffe/find_roots.h"
#include "graeffe/sparse.h"

namespace graeffe::python {

namespace {

// Carries the result of one interpolation to Python: interpolate fills it once the work is done,
// and bind_sparse exposes its fields read-only. exponents[i] and coefficients[i] belong to the
// same term, so the arrays have equal length, and either could serve for len().
struct SparseTerms {
  py::array_t<std::uint64_t> exponents, coefficients;
  bool checked = false;
  std::map<std::string, double> seconds;
};

// ω as a word: any integer object, reduced mod p as the values are.
LONG omega_argument(py::handle omega, LONG p) {
  // Python's % takes the sign of the divisor, so a negative omega lands in [0, p): with p = 7, -3
  // becomes 4, where C++ would give -3. Reducing before the cast also lets omega be wider than 64
  // bits.
  const py::object reduced = index_of(omega).attr("__mod__")(py::int_(p));
  return reduced.cast<LONG>();
}

SparseTerms interpolate(const py::object &values, const py::object &prime, const py::object &omega,
                        const py::object &workers, const std::optional<py::object> &check_values,
                        const py::object &terms) {
  const LONG p = prime_argument(prime);
  // Comes before values, check values and omega are converted, since each of them is reduced mod
  // p.
  validateprime64s(p);
  const Coefficients words(values, p, false);
  // Declared at function scope because options.check_values holds a view of it: inside the if
  // below it would be destroyed before the interpolation reads it.
  std::optional<Coefficients> check;
  SparseInterpolationOptions options;
  options.workers = worker_count(workers);
  if (!terms.is_none()) {
    const py::int_ bound = index_of(terms);
    // Compared as Python integers, ahead of the cast: 2**70 gets this range message instead of a
    // conversion error.
    if (bound < py::int_(1) || bound > py::int_(kFindRootsMaxDegree)) {
      throw py::value_error("terms must be from 1 to " + std::to_string(kFindRootsMaxDegree) +
                            ", or None, not " + std::string(py::repr(bound)));
    }
    options.terms = bound.cast<LONG>();
  }
  // The optional is empty when Python passes None; an empty sequence still counts as given.
  if (check_values) {
    check.emplace(*check_values, p, false);
    options.check_values = check->view();
  }
  const LONG w = omega_argument(omega, p);
  SparseInterpolationResult r;
  {
    // No Python object may be touched in this block. Its end takes the GIL back, also when
    // sparse_interpolate throws, so the exception is translated with the GIL held.
    const py::gil_scoped_release release;
    r = sparse_interpolate(words.view(), p, w, options);
  }
  // Outside the block above, since building the NumPy arrays needs the GIL. A result without terms
  // gives two empty arrays.
  std::vector<LONG> exponents(r.terms.size()), coefficients(r.terms.size());
  for (std::size_t i = 0; i < r.terms.size(); ++i) {
    exponents[i] = r.terms[i].exponent;
    coefficients[i] = r.terms[i].coefficient;
  }
  return {to_uint64_array(std::move(exponents)),
          to_uint64_array(std::move(coefficients)),
          r.checked,
          {{"recurrence", r.seconds.recurrence},
           {"roots", r.seconds.roots},
           {"logarithms", r.seconds.logarithms},
           {"coefficients", r.seconds.coefficients},
           {"check", r.seconds.check}}};
}

constexpr const char kSparseInterpolateDoc[] =
    R"(The terms of a polynomial f with at most T terms from its 2T values
values[j] = f(omega^j), omega a primitive element modulo the odd prime p < 2^63
(any integer, reduced mod p as the values are).

values, check_values: Python integers of any size and sign (reduced mod p
exactly) or one-dimensional NumPy integer arrays; check_values: further
values f(omega^(2T)), f(omega^(2T+1)), ... the result must reproduce.
terms: the caller's promise that f has at most this many terms (None: no
promise); with 2*terms values a recurrence of degree terms is then accepted
without check values, and one above terms is refused.
workers: for the roots, the logarithms and the coefficients (1 to 1024;
None: one per processor this process may run on).
Returns SparseTerms: exponents and coefficients (NumPy uint64, increasing
exponents), checked, seconds (of each phase). ValueError with the library's
message for an odd count of values, an omega that is not primitive, values
that show more than T terms (or more than terms), a recurrence of degree T
with neither terms nor check values, check values not reproduced, and a
terms above half the values. The GIL is released during the work.)";

}  // namespace

void bind_sparse(py::module_ &m) {
  // Has no init, so Python code gets instances only from sparse_interpolate. Registered before
  // that function so its generated signature can show the Python class name.
  py::class_<SparseTerms>(m, "SparseTerms", "The terms found by sparse_interpolate.")
      .def_readonly("exponents", &SparseTerms::exponents, "increasing exponents (NumPy uint64)")
      .def_readonly("coefficients", &SparseTerms::coefficients,
                    "their coefficients, in [1, p) (NumPy uint64)")
      .def_readonly("checked", &SparseTerms::checked, "the result reproduced the check values")
      .def_readonly("seconds", &SparseTerms::seconds, "wall seconds of each phase")
      .def("__len__", [](const SparseTerms &t) { return t.exponents.size(); })
      .def("__repr__", [](const SparseTerms &t) {
        // Three terms print as "SparseTerms(3 terms, checked)" or "SparseTerms(3 terms)".
        return "SparseTerms(" + std::to_string(t.exponents.size()) + " terms" +
               (t.checked ? ", checked)" : ")");
      });
  // The py::arg names attach to interpolate's parameters by position, so both orders must change
  // together. Omitting workers means 1, unlike passing None.
  m.def("sparse_interpolate", &interpolate, kSparseInterpolateDoc, py::arg("values"), py::arg("p"),
        py::arg("omega"), py::kw_only(), py::arg("workers") = 1,
        py::arg("check_values") = py::none(), py::arg("terms") = py::none());
}

}  // namespace graeffe::python
