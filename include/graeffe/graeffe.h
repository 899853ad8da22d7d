// The whole public library: include this one header.
#pragma once

#include "graeffe/field.h"              // field arithmetic, roots of unity, 128-bit moduli
#include "graeffe/vec.h"                // arrays, vectors, element-wise kernels
#include "graeffe/classical.h"          // quadratic-time polynomial algebra
#include "graeffe/ntt.h"                // number-theoretic transforms
#include "graeffe/fastpoly.h"           // FFT products, division, product tree, Taylor shift
#include "graeffe/graeffe_transform.h"  // tangent Graeffe transform, Bluestein evaluation
#include "graeffe/roots.h"              // the serial root finder
#include "graeffe/parallel.h"           // fork-join forms on the task runtime (graeffe_parallel)
#include "graeffe/lean.h"               // grid evaluation in cosets, the lean rounds (graeffe_parallel)
#include "graeffe/find_roots.h"         // the checked entry: roots of any polynomial (graeffe_parallel)
