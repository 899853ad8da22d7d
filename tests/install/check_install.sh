#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it from outside: the
# headers installed (the user-facing and classic ones, each compiling alone,
# and none of the private ones), the consumer project through find_package (serial and parallel programs), the
# serial program again through pkg-config (checking that it reads no header
# of oneTBB), the parallel one through pkg-config, and the Python module from
# its installed folder; when the MPI library is installed, its consumer
# through find_package's component mpi and through pkg-config, on two ranks,
# and graeffe-roots-mpi.
#
# Usage: check_install.sh BUILD_DIR SOURCE_DIR VERSION CXX [PYTHON]
set -euo pipefail
build=$1 source=$2 version=$3 cxx=$4 python=${5:-}
consumer=$source/tests/install/consumer
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" > /dev/null

# The headers installed are the user-facing ones and the classic layer, each
# usable on its own; the private ones of src/internal/ are not installed.
inc=$prefix/include/graeffe
for header in graeffe.h version.h find_roots.h batch.h sparse.h anyprime.h \
              classic/field.h classic/vec.h classic/exec.h classic/classical.h classic/ntt.h \
              classic/fastpoly.h classic/graeffe_transform.h classic/roots.h classic/parallel.h; do
  [ -f "$inc/$header" ] || { echo "FAIL: $header is not installed"; exit 1; }
  echo "#include <graeffe/$header>" | "$cxx" -std=c++20 -fsyntax-only -I "$prefix/include" -x c++ - ||
    { echo "FAIL: the installed $header does not compile on its own"; exit 1; }
done
# mpi.h needs <mpi.h>: compiled below with the MPI consumer.
[ -f "$inc/mpi.h" ] || { echo "FAIL: mpi.h is not installed"; exit 1; }
for header in "$source"/src/internal/*.h; do
  if [ -n "$(find "$prefix" -name "$(basename "$header")")" ]; then
    echo "FAIL: the private header $(basename "$header") is installed"
    exit 1
  fi
done
if grep -rq '#include "internal/' "$inc"; then
  echo "FAIL: an installed header includes a private one"
  exit 1
fi
mpi=OFF
[ -n "$(find "$prefix" -name graeffe-mpi.pc)" ] && mpi=ON
cmake -S "$consumer" -B "$tmp/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  -DGRAEFFE_EXPECTED_VERSION="$version" -DGRAEFFE_EXPECT_MPI=$mpi > /dev/null
cmake --build "$tmp/consumer" -j 2 > /dev/null
[ "$("$tmp/consumer/serial_consumer")" = "serial $version: 1000 roots" ]
[ "$("$tmp/consumer/parallel_consumer")" = "parallel $version: 1000 roots" ]

pcdir=$(dirname "$(find "$prefix" -name graeffe.pc)")
export PKG_CONFIG_PATH=$pcdir
[ "$(pkg-config --modversion graeffe-parallel)" = "$version" ]
# -M lists the system headers too: oneTBB's live in /usr/include.
if "$cxx" -std=c++20 -M $(pkg-config --cflags graeffe) "$consumer/serial_consumer.cpp" | grep -q tbb; then
  echo "FAIL: the serial headers include oneTBB's"
  exit 1
fi
"$cxx" -std=c++20 -O2 "$consumer/serial_consumer.cpp" $(pkg-config --cflags --libs graeffe) -o "$tmp/serial_pc"
[ "$("$tmp/serial_pc")" = "serial $version: 1000 roots" ]
"$cxx" -std=c++20 -O2 "$consumer/parallel_consumer.cpp" $(pkg-config --cflags --libs graeffe-parallel) \
  -o "$tmp/parallel_pc"
[ "$("$tmp/parallel_pc")" = "parallel $version: 1000 roots" ]

[ "$("$prefix/bin/graeffe-roots" --version | head -n 1)" = "graeffe-roots $version" ]
"$prefix/bin/graeffe-roots" --version | tail -n 1 | grep -qE '^transform engine: [a-z0-9]+ \('
[ "$("$prefix/bin/graeffe-roots" --version | wc -l)" = 2 ]
if [ $mpi = ON ]; then
  run_mpi=$source/tests/mpi/run_mpi.sh
  [ "$(bash "$run_mpi" 2 "$tmp/consumer/mpi_consumer")" = "mpi $version: 1000 roots" ]
  "$cxx" -std=c++20 -O2 "$consumer/mpi_consumer.cpp" $(pkg-config --cflags --libs graeffe-mpi) -o "$tmp/mpi_pc"
  [ "$(bash "$run_mpi" 2 "$tmp/mpi_pc")" = "mpi $version: 1000 roots" ]
  [ "$(bash "$run_mpi" 2 "$prefix/bin/graeffe-roots-mpi" --version | head -n 1)" = "graeffe-roots-mpi $version" ]
fi
if [ -n "$python" ]; then
  site=$(dirname "$(find "$prefix" -name 'graeffe*.so')")
  [ "$(cd "$tmp" && PYTHONPATH=$site "$python" -c 'import graeffe; print(graeffe.__version__)')" = "$version" ]
fi
echo "installed tree used through find_package, pkg-config and Python (MPI: $mpi): OK"
