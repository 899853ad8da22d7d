// The whole public library: include this one header. No header includes the
// task scheduler, so a consumer of the serial library alone
// (graeffe::graeffe, pkg-config graeffe) builds without oneTBB; the routines
// marked graeffe_parallel, and the pools of exec.h, come with
// graeffe::parallel (pkg-config graeffe-parallel), which links it.
#pragma once

#include "graeffe/version.h"            // GRAEFFE_VERSION
#include "graeffe/field.h"              // field arithmetic, roots of unity, 128-bit moduli
#include "graeffe/vec.h"                // arrays, vectors, element-wise kernels
#include "graeffe/exec.h"               // execution as a value: serial, or a pool of workers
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
