// The fork–join parallel layer (graeffe_parallel): the task runtime
// (exec.h) and the parallel forms of the transforms, vector kernels, fast
// arithmetic, Graeffe transform, Bluestein evaluation, root finder and
// any-prime arithmetic, each declared beside its serial twin; this header
// includes them all.
//
// Every parallel routine takes its serial twin's arguments and leaves exactly
// the same words, whatever the number of workers: the arithmetic is exact and
// fully reduced, the split only decides which worker computes which
// independent piece, and below a fixed cut-off the serial twin runs on the
// whole input. Concurrent pieces share only what all of them read (tables,
// records, scalars, inputs); scratch is split or duplicated, with no locks or
// atomics, and every routine syncs before it returns. They run on the pool
// the calling thread runs in: call them inside runtime_start, with_exec or
// run_with_workers (elsewhere they use the scheduler's default pool, where an
// exit from a worker thread is not made safe).
#pragma once

#include "graeffe/anyprime.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
