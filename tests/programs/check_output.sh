#!/usr/bin/env bash
# Runs a built program and compares its standard output, timing figures
# masked, and its exit status with an expected-output file.
#
# The file starts with two header lines:
#   # command: <program> [arguments...]
#   # status: <exit status>
# followed by the expected lines. Timing figures ("= 12 ms", "= 0.034 s" at
# the end of a line) are written as "= <T> ms" / "= <T> s".
set -u
build_dir=$1
expected=$2

command_line=$(sed -n '1s/^# command: //p' "$expected")
want_status=$(sed -n '2s/^# status: //p' "$expected")
if [ -z "$command_line" ] || [ -z "$want_status" ]; then
  echo "malformed expected file: $expected" >&2
  exit 2
fi

read -r -a words <<< "$command_line"
program="$build_dir/${words[0]}"
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT

"$program" "${words[@]:1}" < /dev/null > "$actual"
status=$?

mask='s/= *[0-9][0-9.]* (ms|s)$/= <T> \1/'
if ! diff -u <(tail -n +3 "$expected") <(sed -E "$mask" "$actual") > /dev/null; then
  echo "output of '$command_line' differs from $expected:"
  diff -u <(tail -n +3 "$expected") <(sed -E "$mask" "$actual") | head -60
  exit 1
fi
if [ "$status" != "$want_status" ]; then
  echo "'$command_line' exited with status $status, expected $want_status"
  exit 1
fi
echo "ok: $command_line"
