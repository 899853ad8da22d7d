#!/usr/bin/env bash
# Runs a program on R ranks of this machine: run_mpi.sh R PROGRAM [ARGS...];
# or run_mpi.sh parts -np N1 PROGRAM1 ... : -np N2 PROGRAM2 ..., mpirun's
# form for ranks that run different commands.
# The environment is set here, for the tests alone: root may start ranks (a
# container's user), more ranks than cores may run, the ranks talk through
# shared memory without the kernel's cross-memory attach (often barred in
# containers), backed by files in the temporary directory (a container's
# /dev/shm may hold only 64 MB), and they are bound to no core (several
# tests run at once; each rank's workers go where the scheduler puts them).
# A rank waiting in a call yields its core: with more ranks than free cores,
# a rank that spins there keeps the rank it waits for off the core (the
# distributed rounds' many small collectives took 100 times as long).
set -euo pipefail
ranks=$1
shift
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl=self,vader OMPI_MCA_btl_vader_single_copy_mechanism=none
export OMPI_MCA_btl_vader_backing_directory=${TMPDIR:-/tmp}
export OMPI_MCA_hwloc_base_binding_policy=none OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_mpi_yield_when_idle=1
if [ "$ranks" = parts ]; then
  exec mpirun --allow-run-as-root --oversubscribe "$@"
fi
exec mpirun --allow-run-as-root --oversubscribe -np "$ranks" "$@"
