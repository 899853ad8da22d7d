// FLINT's nmod_poly_roots on f = (x − 1)…(x − n) modulo a word-size prime.
// Usage: peer_flint p n runs (see harness.h).
#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>

#include <vector>

#include "harness.h"

int main(int argc, char **argv) {
  const peers::Problem problem = peers::read_problem("peer_flint", argc, argv);
  const mp_limb_t p = static_cast<mp_limb_t>(problem.p);

  // f from its roots by FLINT's own product of linear factors.
  std::vector<mp_limb_t> xs(problem.n);
  for (long long i = 0; i < problem.n; i++) {
    xs[i] = static_cast<mp_limb_t>(i + 1);
  }
  nmod_poly_t f;
  nmod_poly_init(f, p);
  nmod_poly_product_roots_nmod_vec(f, xs.data(), problem.n);

  const int status = peers::time_and_report("flint", problem, [&] {
    nmod_poly_factor_t factors;
    nmod_poly_factor_init(factors);
    nmod_poly_roots(factors, f, 0);
    // Each factor is monic linear, x − r: r = −(its constant coefficient).
    std::vector<long long> roots;
    for (slong i = 0; i < factors->num; i++) {
      const nmod_poly_struct &factor = factors->p[i];
      const mp_limb_t r = factor.length == 2 ? nmod_neg(factor.coeffs[0], f->mod) : 0;
      roots.push_back(static_cast<long long>(r));
    }
    nmod_poly_factor_clear(factors);
    return roots;
  });
  nmod_poly_clear(f);
  return status;
}
