// The fork–join parallel layer (graeffe_parallel): the task runtime
// (exec.h) and the parallel forms of the transforms, vector kernels, fast
// arithmetic, Graeffe transform, Bluestein evaluation, root finder and
// any-prime arithmetic, each declared in its subsystem's header beside its
// serial twin. This header includes them all.
//
// Every parallel routine takes the arguments of its serial twin and leaves
// exactly the same words in memory, whatever the number of workers: each step
// is exact arithmetic modulo p with fully reduced results, and the split only
// decides which worker computes which independent piece. Below a fixed
// cut-off a routine calls its serial twin on the whole input, so the serial
// library is the leaf level of this one. Concurrent pieces share only data
// that all of them read (twiddle tables, recint records, scalars, inputs);
// scratch is split or duplicated, and no locks or atomics are used. Every
// routine syncs before it returns. They run on the pool the calling thread
// runs in and are meant to run inside runtime_start, with_exec or
// run_with_workers: called from elsewhere they use the scheduler's default
// pool, on which a fatal exit from a worker thread is not made safe.
#pragma once

#include "graeffe/anyprime.h"
#include "graeffe/classic/exec.h"
#include "graeffe/classic/fastpoly.h"
#include "graeffe/classic/field.h"
#include "graeffe/classic/graeffe_transform.h"
#include "graeffe/classic/ntt.h"
#include "graeffe/classic/roots.h"
#include "graeffe/classic/vec.h"
