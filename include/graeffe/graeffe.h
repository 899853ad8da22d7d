// The whole installed library: include this one header. The user-facing
// calls are in include/graeffe/, the classic pointer-style layer in
// include/graeffe/classic/. No header includes the task scheduler, so a
// consumer of the serial library alone (graeffe::graeffe, pkg-config graeffe)
// builds without oneTBB; the routines marked graeffe_parallel, and the pools
// of classic/exec.h, come with graeffe::parallel (pkg-config
// graeffe-parallel), which links it.
#pragma once

#include "graeffe/version.h"  // GRAEFFE_VERSION

// The classic layer.
#include "graeffe/classic/classical.h"          // quadratic-time polynomial algebra
#include "graeffe/classic/exec.h"               // the task runtime: serial, or a pool of workers
#include "graeffe/classic/fastpoly.h"           // FFT products, division, product tree, Taylor shift
#include "graeffe/classic/field.h"              // field arithmetic, roots of unity, 128-bit moduli
#include "graeffe/classic/graeffe_transform.h"  // tangent Graeffe transform, Bluestein evaluation
#include "graeffe/classic/ntt.h"                // number-theoretic transforms
#include "graeffe/classic/roots.h"              // the serial and parallel root finder
#include "graeffe/classic/vec.h"                // arrays, vectors, element-wise kernels

// The user-facing calls.
#include "graeffe/anyprime.h"    // arithmetic and root finding modulo any odd prime
#include "graeffe/batch.h"       // find_roots on many polynomials in one call (graeffe_parallel)
#include "graeffe/find_roots.h"  // the checked entry: roots of any polynomial (graeffe_parallel)
#include "graeffe/sparse.h"      // sparse interpolation from values at powers of ω (graeffe_parallel)
