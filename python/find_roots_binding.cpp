// find_roots for Python: the arguments converted, the GIL released while the
// roots are searched, Python's signal handlers run between two rounds, the
// roots back as a NumPy uint64 array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "convert.h"
#include "graeffe/find_roots.h"

namespace graeffe::python {

namespace {

// The whole outcome of a call, as Python sees it.
struct RootsResult {
  py::array_t<std::uint64_t> roots;
  FindRootsPlan plan;
  LONG unresolved_degree = 0;
  LONG missing = 0;
  bool checked = false;
};

const char *method_name(RootMethod method) {
  switch (method) {
    case RootMethod::kDirect:
      return "direct";
    case RootMethod::kGraeffe:
      return "graeffe";
    case RootMethod::kClassical:
      return "classical";
    case RootMethod::kSplitting:
      return "splitting";
    case RootMethod::kEvaluation:
      return "evaluation";
  }
  return "";
}

RootsResult search(const py::object &coefficients, const py::object &prime,
                   const py::object &workers, bool check, bool leading_first,
                   const py::object &progress) {
  const LONG p = prime_argument(prime);
  validateprime64s(p);
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be a callable or None");
  }
  const Coefficients words(coefficients, p, leading_first);
  FindRootsOptions options;
  options.workers = worker_count(workers);
  options.check = check;
  if (!progress.is_none()) {
    // The caller's reference keeps progress alive for the call; a handle is
    // copied without touching the reference count, so without the GIL.
    options.progress = [callable = py::handle(progress)](const char *line) {
      const py::gil_scoped_acquire gil;
      callable(line);
    };
  }
  options.cancel = signal_handler_raised;
  FindRootsResult found;
  {
    const py::gil_scoped_release release;
    found = find_roots(words.view(), p, options);
  }
  return {to_uint64_array(std::move(found.roots)), found.plan, found.unresolved_degree,
          found.missing, found.checked};
}

constexpr const char kFindRootsDoc[] = R"(The distinct roots in Z/pZ of the polynomial with coefficients coeffs
(constant term first; leading_first=True: leading coefficient first), as a
sorted NumPy uint64 array; repeated roots appear once.

coeffs: Python integers of any size and sign (reduced mod p exactly), or a
one-dimensional NumPy integer array. p: an odd prime below 2^63.
workers: worker threads, 1 to 1024; None: one per hardware thread (the roots
are the same for any count). check: also verify every root by evaluation.
progress: a callable that receives each report line of the search (a str
ending in a newline; it must not call find_roots); nothing is printed
otherwise.

The GIL is released during the search, and Ctrl-C (any Python signal handler
that raises) ends it at the next boundary between two rounds. Bad input
raises ValueError with find_roots' message. The roots are always complete:
a factor the rounds leave is searched through its square-free part.)";

constexpr const char kFindRootsResultDoc[] = R"(find_roots with its whole outcome, a RootsResult: roots, the degrees of the
plan, unresolved_degree and missing (always 0: the roots are complete; kept
for code that reads them), checked.)";

}  // namespace

void bind_find_roots(py::module_ &m) {
  // Never issued now that find_roots always completes; kept so that code
  // filtering it keeps working.
  const py::handle incomplete = PyErr_NewExceptionWithDoc(
      "graeffe.IncompleteRootsWarning",
      "Once issued when find_roots left a factor with repeated roots unresolved; never "
      "issued now, since find_roots always finds every root.",
      PyExc_UserWarning, nullptr);
  if (!incomplete) {
    throw py::error_already_set();
  }
  m.attr("IncompleteRootsWarning") = incomplete;

  py::class_<RootsResult>(m, "RootsResult", "The whole outcome of find_roots_result.")
      .def_readonly("roots", &RootsResult::roots, "the distinct roots, sorted (NumPy uint64)")
      .def_property_readonly("degree", [](const RootsResult &r) { return r.plan.degree; },
                             "deg f once reduced mod p")
      .def_property_readonly("zero_multiplicity",
                             [](const RootsResult &r) { return r.plan.zero_multiplicity; },
                             "the largest j with x^j dividing f")
      .def_property_readonly("search_degree",
                             [](const RootsResult &r) { return r.plan.search_degree; },
                             "degree of the factor searched (f/x^j, reduced modulo x^p - x)")
      .def_property_readonly("method", [](const RootsResult &r) { return method_name(r.plan.method); },
                             "'direct', 'graeffe' or 'classical'")
      .def_readonly("unresolved_degree", &RootsResult::unresolved_degree,
                    "degree of a factor left unresolved: always 0 (the roots are complete)")
      .def_readonly("missing", &RootsResult::missing,
                    "how many distinct roots may be missing: always 0 (the roots are complete)")
      .def_readonly("checked", &RootsResult::checked, "every root was verified by evaluation")
      .def("__repr__", [](const RootsResult &r) {
        return "RootsResult(" + std::to_string(r.roots.size()) + " roots, degree " +
               std::to_string(r.plan.degree) + ", method '" + method_name(r.plan.method) +
               "', missing " + std::to_string(r.missing) + ")";
      });

  m.def(
      "find_roots",
      [](const py::object &coeffs, const py::object &p, const py::object &workers, bool check,
         bool leading_first, const py::object &progress) {
        return search(coeffs, p, workers, check, leading_first, progress).roots;
      },
      kFindRootsDoc, py::arg("coeffs"), py::arg("p"), py::kw_only(), py::arg("workers") = py::none(),
      py::arg("check") = false, py::arg("leading_first") = false, py::arg("progress") = py::none());
  m.def("find_roots_result", &search, kFindRootsResultDoc, py::arg("coeffs"), py::arg("p"),
        py::kw_only(), py::arg("workers") = py::none(), py::arg("check") = false,
        py::arg("leading_first") = false, py::arg("progress") = py::none());

  m.def(
      "is_prime",
      [](const py::object &n) {
        const py::int_ value = index_of(n);
        if (value < py::int_(0)) {
          return false;
        }
        const unsigned long long word = PyLong_AsUnsignedLongLong(value.ptr());
        if (PyErr_Occurred()) {
          PyErr_Clear();
          throw py::value_error("is_prime takes n below 2^64, not " + std::string(py::repr(value)));
        }
        return isprime64s(word);
      },
      "Whether n (an integer below 2^64) is prime: Miller-Rabin with the first twelve "
      "primes as bases, deterministic for 64 bits.",
      py::arg("n"));
  m.def(
      "degree_limit", [](const py::object &p) { return graeffe_degree_limit(prime_argument(p)); },
      "The largest degree whose tangent Graeffe rounds find every transform size they need in "
      "p - 1 (at most 2^28); find_roots solves some larger degrees by the classical method. "
      "ValueError unless p is an odd prime below 2^63.",
      py::arg("p"));
}

}  // namespace graeffe::python
