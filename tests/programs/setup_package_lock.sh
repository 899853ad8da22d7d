#!/usr/bin/env bash
# scripts/setup.sh while another process holds a package lock: apt-get update
# is tried again until the lock is free, apt-get install is told to wait for
# the dpkg lock, and any other failure of the update ends the set-up at once.
# apt-get, sudo and sleep are stand-ins on PATH: nothing is installed.
#
# Usage: setup_package_lock.sh
set -u
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
mkdir "$tmp/bin"
cat > "$tmp/bin/apt-get" << 'STAND_IN'
#!/usr/bin/env bash
# Notes each call; the first $LOCKED_UPDATES updates find the lists locked,
# and with UPDATE_FAILS=1 the update fails for another reason.
echo "apt-get $*" >> "$CALLS"
if [[ " $* " == *" update "* ]]; then
  if [ "$(grep -c ' update ' "$CALLS")" -le "$LOCKED_UPDATES" ]; then
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    exit 100
  fi
  if [ "$UPDATE_FAILS" = 1 ]; then
    echo "E: The repository is not signed." >&2
    exit 100
  fi
fi
STAND_IN
printf '#!/bin/sh\nexec "$@"\n' > "$tmp/bin/sudo"
printf '#!/bin/sh\n' > "$tmp/bin/sleep"
chmod +x "$tmp/bin/"*

# set_up LOCKED_UPDATES UPDATE_FAILS: the set-up asked for one missing package;
# its status, with the stand-in's calls in $tmp/calls and messages in $tmp/err.
set_up() {
  : > "$tmp/calls"
  (
    export PATH="$tmp/bin:$PATH" CALLS="$tmp/calls" LOCKED_UPDATES=$1 UPDATE_FAILS=$2
    source "$top/scripts/setup.sh"
    required_packages=()
    install_missing_packages graeffe-test-package-that-does-not-exist
  ) > /dev/null 2> "$tmp/err"
}

fail() {
  echo "FAIL: $1"
  sed 's/^/  calls: /' "$tmp/calls"
  sed 's/^/  stderr: /' "$tmp/err"
  failures=$((failures + 1))
}

set_up 3 0
status=$?
install='apt-get -o DPkg::Lock::Timeout=600 install -y -qq graeffe-test-package-that-does-not-exist'
if [ "$status" != 0 ] || [ "$(grep -c ' update ' "$tmp/calls")" != 4 ] ||
  [ "$(tail -n 1 "$tmp/calls")" != "$install" ] ||
  [ "$(grep -c 'locked by another process' "$tmp/err")" != 3 ]; then
  fail "three locked updates, then the install (status $status)"
fi

set_up 0 1
status=$?
if [ "$status" = 0 ] || [ "$(wc -l < "$tmp/calls")" != 1 ] ||
  ! grep -q 'not signed' "$tmp/err"; then
  fail "an update failing for another reason ends the set-up (status $status)"
fi

if [ "$failures" != 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "ok: set-up waits for the package locks"
