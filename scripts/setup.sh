# Shared set-up for scripts/run and scripts/test (sourced, not run): installs
# the Debian packages the build needs when any is missing, then configures and
# builds the Release tree in build/.
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

# python3-*/pybind11-dev: the Python module and its tests; pkg-config: the
# test of the installed tree; openmpi-bin/libopenmpi-dev: the MPI library,
# graeffe-roots-mpi and their tests under mpirun.
required_packages=(g++ cmake ninja-build libgtest-dev libbenchmark-dev libtbb-dev
  python3-dev python3-numpy python3-pytest python3-pybind11 pybind11-dev pkg-config
  openmpi-bin libopenmpi-dev)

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
  apt_update_waiting_for_lock "${sudo[@]}"
  # Another process holding the dpkg lock (an unattended upgrade, a second
  # set-up) is waited for, up to ten minutes.
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 \
    install -y -qq "${missing[@]}"
}

# apt-get update, tried again every 10 s for up to ten minutes while another
# process holds the package lists' lock; any other failure ends it at once.
# Arguments: the command prefix (sudo or nothing).
apt_update_waiting_for_lock() {
  local attempt errors status=1
  errors=$(mktemp)
  for attempt in $(seq 1 60); do
    if "$@" apt-get -o DPkg::Lock::Timeout=600 update -qq 2> "$errors"; then
      status=0
      break
    fi
    grep -q 'Could not get lock\|Unable to lock' "$errors" || break
    echo "apt-get update: the package lists are locked by another process;" \
      "trying again in 10 s ($attempt/60)" >&2
    sleep 10
  done
  cat "$errors" >&2
  rm -f "$errors"
  return "$status"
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
