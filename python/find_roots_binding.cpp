// find_roots for Python: the arguments converted, the GIL released while the
// roots are searched, Python's signal handlers run between two rounds, the
// roots (and their multiplicities) back as NumPy uint64 arrays, or as a list
// of (root, multiplicity) pairs.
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
  // This member and the next are Python references, so a RootsResult must be made, copied and
  // destroyed with the GIL held.
  py::array_t<std::uint64_t> roots;
  py::object multiplicities;  // a uint64 array when asked for, else None
  // Kept whole; the degree, zero_multiplicity, search_degree and method properties read from it.
  FindRootsPlan plan;
  // Copied from the library's result, not from the caller's check argument.
  bool checked = false;
};

// These names are visible to Python through RootsResult.method and its repr, so changing one
// changes the interface. The switch has no default; a method added to the enum without a case here
// would show as an empty string.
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

// The whole search; with_multiplicities: the result's multiplicities too.
FindRootsResult search_words(const py::object &coefficients, const py::object &prime,
                             const py::object &workers, bool check, bool leading_first,
                             const py::object &progress, bool with_multiplicities) {
  // The prime is converted and validated before the coefficients because Coefficients reduces by
  // it: p = 0 would otherwise reach a division by zero. kAnyPrimeRule words the refusal for a
  // routine that takes 2 as well.
  const LONG p = prime_argument(prime, kAnyPrimeRule);
  validate_find_roots_prime(p);
  // Tested before the coefficients are converted, so a wrong argument fails at once and not at the
  // first report line.
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be a callable or None");
  }
  // Must outlive the search, since find_roots receives a view into its words or into the caller's
  // array. It is declared outside the block that releases the GIL, so its reference to that array
  // is also dropped with the GIL held.
  const Coefficients words(coefficients, p, leading_first);
  FindRootsOptions options;
  options.workers = worker_count(workers);
  options.check = check;
  options.multiplicities = with_multiplicities;
  // With None the hook stays unset and no Python code is called for the report lines.
  if (!progress.is_none()) {
    // The caller's reference keeps progress alive for the call; a handle is
    // copied without touching the reference count, so without the GIL.
    options.progress = [callable = py::handle(progress)](const char *line) {
      // find_roots runs with the GIL released, so it has to be taken before the line becomes a str
      // and the callable runs. The call's return value is dropped before the GIL is given back.
      const py::gil_scoped_acquire gil;
      callable(line);
    };
  }
  options.cancel = signal_handler_raised;
  FindRootsResult found;
  {
    // Inside this block Python objects may be touched only by the hooks, which take the GIL
    // themselves. The destructor takes it back on leaving, also when find_roots throws, so the
    // exception is translated with the GIL held. found is declared outside so that the result
    // survives the block.
    const py::gil_scoped_release release;
    found = find_roots(words.view(), p, options);
  }
  return found;
}

RootsResult search(const py::object &coefficients, const py::object &prime,
                   const py::object &workers, bool check, bool leading_first,
                   const py::object &progress, bool multiplicities) {
  // Everything here runs after search_words has taken the GIL back, which building the arrays
  // requires.
  FindRootsResult found =
      search_words(coefficients, prime, workers, check, leading_first, progress, multiplicities);
  py::object counts = py::none();
  if (multiplicities) {
    counts = to_uint64_array(std::move(found.multiplicities));
  }
  // Each vector is moved into its array, so the words are not copied; plan and checked are
  // separate members and can still be read from found afterwards.
  return {to_uint64_array(std::move(found.roots)), std::move(counts), found.plan, found.checked};
}

constexpr const char kFindRootsDoc[] = R"(The distinct roots in Z/pZ of the polynomial with coefficients coeffs
(constant term first; leading_first=True: leading coefficient first), as a
sorted NumPy uint64 array; repeated roots appear once.

coeffs: Python integers of any size and sign (reduced mod p exactly), or a
one-dimensional NumPy integer array. p: a prime below 2^63 (2 included).
multiplicities=True: returns (roots, multiplicities), two uint64 arrays,
multiplicities[i] the exponent of (x - roots[i]) in f (a multiple of p
included).
workers: worker threads, 1 to 1024 (not a bool); None: one per processor
this process may run on (its affinity mask, and its cgroup's CPU quota when
one is set); the roots are the same for any count. check: also verify every
root by evaluation. progress: a callable that receives each report line of
the search (a str ending in a newline; a find_roots from inside it raises
RuntimeError at once); nothing is printed otherwise.

The GIL is released during the search, and Ctrl-C (any Python signal handler
that raises) ends it at the next boundary between two rounds, or within a few
milliseconds of work in the splitting, the evaluation and the check. Bad input
raises ValueError with find_roots' message; bools, bytes and non-integers
raise TypeError. The roots are always complete: a factor the rounds leave is
searched through its square-free part.)";

constexpr const char kFindRootsResultDoc[] = R"(find_roots with its whole outcome, a RootsResult: roots, multiplicities
(a uint64 array with multiplicities=True, else None), the degrees of the
plan, checked.)";

constexpr const char kRootsDoc[] = R"(The roots in Z/pZ of the polynomial with coefficients coeffs, each with its
multiplicity: a list of (root, multiplicity) pairs of Python ints, sorted by
root; multiplicity is the exponent of (x - root) in f. The arguments are
those of find_roots.)";

}  // namespace

void bind_find_roots(py::module_ &m) {
  // Registered before the functions, so that find_roots_result can return this type and name it in
  // its signature. No constructor is bound, so Python code obtains instances only from a call.
  py::class_<RootsResult>(m, "RootsResult", "The whole outcome of find_roots_result.")
      .def_readonly("roots", &RootsResult::roots, "the distinct roots, sorted (NumPy uint64)")
      .def_readonly("multiplicities", &RootsResult::multiplicities,
                    "each root's multiplicity (NumPy uint64) when asked for, else None")
      .def_property_readonly("degree", [](const RootsResult &r) { return r.plan.degree; },
                             "deg f once reduced mod p")
      .def_property_readonly("zero_multiplicity",
                             [](const RootsResult &r) { return r.plan.zero_multiplicity; },
                             "the largest j with x^j dividing f")
      .def_property_readonly("search_degree",
                             [](const RootsResult &r) { return r.plan.search_degree; },
                             "degree of the factor searched (f/x^j, reduced modulo x^p - x)")
      .def_property_readonly("method", [](const RootsResult &r) { return method_name(r.plan.method); },
                             "how the roots were found: 'direct', 'graeffe', 'classical', 'splitting' or "
                             "'evaluation'")
      .def_readonly("checked", &RootsResult::checked, "every root was verified by evaluation")
      .def("__repr__", [](const RootsResult &r) {
        // Counts distinct roots: for (x − 1)^2 modulo 7 it shows 1 roots beside degree 2.
        return "RootsResult(" + std::to_string(r.roots.size()) + " roots, degree " +
               std::to_string(r.plan.degree) + ", method '" + method_name(r.plan.method) + "')";
      });

  // The lambda returns a plain py::object because the result has two shapes, an array or a tuple
  // of two arrays, depending on multiplicities.
  m.def(
      "find_roots",
      [](const py::object &coeffs, const py::object &p, const py::object &workers, bool check,
         bool leading_first, const py::object &progress, bool multiplicities) -> py::object {
        RootsResult r = search(coeffs, p, workers, check, leading_first, progress, multiplicities);
        if (multiplicities) {
          return py::make_tuple(std::move(r.roots), std::move(r.multiplicities));
        }
        // The move is spelled out because a member of a local is not moved by a plain return; it
        // hands over the reference without another count.
        return std::move(r.roots);
      },
      kFindRootsDoc, py::arg("coeffs"), py::arg("p"), py::kw_only(), py::arg("workers") = py::none(),
      py::arg("check") = false, py::arg("leading_first") = false, py::arg("progress") = py::none(),
      py::arg("multiplicities") = false);
  // search is bound directly, so its parameters must stay in the same order as the py::arg names
  // here.
  m.def("find_roots_result", &search, kFindRootsResultDoc, py::arg("coeffs"), py::arg("p"),
        py::kw_only(), py::arg("workers") = py::none(), py::arg("check") = false,
        py::arg("leading_first") = false, py::arg("progress") = py::none(),
        py::arg("multiplicities") = false);
  m.def(
      "roots",
      [](const py::object &coeffs, const py::object &p, const py::object &workers, bool check,
         bool leading_first, const py::object &progress) {
        // Multiplicities are always asked for, because the loop below reads them at the same index
        // as the roots. (x − 1)^2 (x − 3) modulo 7 gives [(1, 2), (3, 1)].
        const FindRootsResult found =
            search_words(coeffs, p, workers, check, leading_first, progress, true);
        py::list pairs;
        for (std::size_t i = 0; i < found.roots.size(); i++) {
          pairs.append(py::make_tuple(py::int_(found.roots[i]), py::int_(found.multiplicities[i])));
        }
        return pairs;
      },
      kRootsDoc, py::arg("coeffs"), py::arg("p"), py::kw_only(), py::arg("workers") = py::none(),
      py::arg("check") = false, py::arg("leading_first") = false, py::arg("progress") = py::none());

  m.def(
      "is_prime",
      [](const py::object &n) {
        const py::int_ value = index_of(n);
        // Negative numbers are answered before the unsigned conversion, which would raise for
        // them; −7 gives False and not an error.
        if (value < py::int_(0)) {
          return false;
        }
        const unsigned long long word = PyLong_AsUnsignedLongLong(value.ptr());
        // The conversion returns 2^64 − 1 on failure, which is also a valid input, so the pending
        // exception decides. It is cleared before repr runs and the ValueError replaces it.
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
      "p - 1 (at most 2^31 - 1, the largest degree find_roots takes); find_roots solves larger "
      "degrees by its other methods. ValueError unless p is an odd prime below 2^63.",
      py::arg("p"));
}

}  // namespace graeffe::python
