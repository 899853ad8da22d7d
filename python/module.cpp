// The Python module graeffe: each subsystem adds its functions through its
// own bind_* routine (one binding file each), called here.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "convert.h"
#include "graeffe/version.h"

PYBIND11_MODULE(graeffe, m) {
  m.doc() = "Exact roots of polynomials over Z/pZ by the tangent Graeffe method.";
  graeffe::python::load_numpy();
  m.attr("__version__") = GRAEFFE_VERSION;
  graeffe::python::bind_find_roots(m);
  graeffe::python::bind_batch(m);
  graeffe::python::bind_sparse(m);
}
