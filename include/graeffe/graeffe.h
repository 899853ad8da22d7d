// The whole public library but the parallel layer: include this one header.
// It needs no header of the task runtime, so a consumer of the serial library
// alone (graeffe::graeffe, pkg-config graeffe) builds without oneTBB; the
// parallel layer, graeffe/parallel.h, includes oneTBB's headers and comes with
// graeffe::parallel (pkg-config graeffe-parallel).
#pragma once

#include "graeffe/version.h"            // GRAEFFE_VERSION
#include "graeffe/field.h"              // field arithmetic, roots of unity, 128-bit moduli
#include "graeffe/vec.h"                // arrays, vectors, element-wise kernels
#include "graeffe/classical.h"          // quadratic-time polynomial algebra
#include "graeffe/ntt.h"                // number-theoretic transforms
#include "graeffe/fastpoly.h"           // FFT products, division, product tree, Taylor shift
#include "graeffe/graeffe_transform.h"  // tangent Graeffe transform, Bluestein evaluation
#include "graeffe/roots.h"              // the serial root finder
#include "graeffe/anyprime.h"           // arithmetic and root finding modulo any odd prime
#include "graeffe/lean.h"               // grid evaluation in cosets, the lean rounds (graeffe_parallel)
#include "graeffe/find_roots.h"         // the checked entry: roots of any polynomial (graeffe_parallel)
#include "graeffe/batch.h"              // find_roots on many polynomials in one call (graeffe_parallel)
#include "graeffe/sparse.h"             // sparse interpolation from values at powers of ω (graeffe_parallel)
