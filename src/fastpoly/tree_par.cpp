// The product tree on the pool: product_tree with the pool's Exec, the two
// children of each node above the cut-off at the same time (each with its own
// halves of the tree area and the scratch), the products split.
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/parallel.h"
#include "internal/fast_exec.h"

namespace graeffe {

void fastLambdarecpar(const LONG *R, LONG n, LONG *L, LONG *T, LONG ts, LONG *W, LONG ws,
                      LONG p) {
  product_tree_node(fast_exec_on_pool(), R, n, L, T, ts, W, ws, p);
}

void fastLambdapar(const LONG *R, LONG n, LONG *L, LONG p) {
  product_tree(fast_exec_on_pool(), R, n, L, p);
}

}  // namespace graeffe
