# Shared set-up for scripts/run and scripts/test (sourced, not run): installs
# the Debian packages the build needs when any is missing, then configures and
# builds the Release tree in build/.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

# python3-*/pybind11-dev: the Python module and its tests; pkg-config: the
# test of the installed tree.
required_packages=(g++ cmake ninja-build libgtest-dev libbenchmark-dev libtbb-dev
  python3-dev python3-numpy python3-pytest python3-pybind11 pybind11-dev pkg-config)

install_missing_packages() {
  local missing=()
  for pkg in "${required_packages[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing missing packages: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

# GRAEFFE_JOBS caps the build and test jobs (default: every core).
jobs=${GRAEFFE_JOBS:-$(nproc 2>/dev/null || echo 2)}

# configure_and_build DIR [cmake options...]
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$top" -B "$top/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
  cmake --build "$top/$dir" -j "$jobs"
}
