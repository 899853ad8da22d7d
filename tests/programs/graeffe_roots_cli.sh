#!/usr/bin/env bash
# graeffe-roots on standard input and on files: both input forms, --count,
# --check, --progress and --workers; and for each kind of bad usage and bad
# input the exit status and the one line on standard error.
#
# Usage: graeffe_roots_cli.sh BUILD_DIR
set -u
program="$1/graeffe-roots"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
P=6269010681299730433  # 87*2^56 + 1

# check NAME STATUS STDOUT STDERR INPUT [ARGUMENTS...]: runs the program with
# INPUT on standard input and compares its exit status and both outputs.
check() {
  local name=$1 want_status=$2 want_out=$3 want_err=$4 input=$5
  shift 5
  printf '%s' "$input" | "$program" "$@" > "$tmp/out" 2> "$tmp/err"
  local status=$?
  local out err
  out=$(cat "$tmp/out")
  err=$(cat "$tmp/err")
  if [ "$status" != "$want_status" ] || [ "$out" != "$want_out" ] || [ "$err" != "$want_err" ]; then
    echo "FAIL: $name (graeffe-roots $*)"
    echo "  status $status, expected $want_status"
    echo "  stdout: $(head -c 300 "$tmp/out")"
    echo "  expected: ${want_out:0:300}"
    echo "  stderr: $(head -c 300 "$tmp/err")"
    echo "  expected: ${want_err:0:300}"
    failures=$((failures + 1))
  fi
}

# ran NAME STATUS STDERR RUN_STATUS: compares the status of a run made by
# hand and its standard error (in $tmp/err) with the expected ones.
ran() {
  local name=$1 want_status=$2 want_err=$3 status=$4
  if [ "$status" != "$want_status" ] || [ "$(cat "$tmp/err")" != "$want_err" ]; then
    echo "FAIL: $name"
    echo "  status $status, expected $want_status"
    echo "  stderr: $(head -c 300 "$tmp/err")"
    echo "  expected: ${want_err:0:300}"
    failures=$((failures + 1))
  fi
}

# The nmod_poly form of (x - 1)(x - 2)...(x - n) over a prime below 2^31,
# multiplied out in shell arithmetic (products stay below 2^62).
product_of_roots() {
  local n=$1 p=$2 i j
  local -a c=(1)
  for ((i = 1; i <= n; i++)); do
    c[i]=0
    for ((j = i; j >= 1; j--)); do
      c[j]=$(((c[j - 1] + (p - i) * c[j]) % p))
    done
    c[0]=$(((p - i) * c[0] % p))
  done
  echo "$((n + 1)) $p  ${c[*]}"
}

# The nmod_poly form of x^z·(x - r1)^m1·(x - r2)^m2·... over a prime below
# 2^31: product_of_powers P Z R1 M1 R2 M2 ...
product_of_powers() {
  local p=$1 z=$2 i j k
  shift 2
  local -a c=(1)
  while [ $# -gt 0 ]; do
    for ((k = 0; k < $2; k++)); do
      i=${#c[@]}
      c[i]=0
      for ((j = i; j >= 1; j--)); do
        c[j]=$(((c[j - 1] + (p - $1) * c[j]) % p))
      done
      c[0]=$(((p - $1) * c[0] % p))
    done
    shift 2
  done
  local -a zeros=()
  for ((k = 0; k < z; k++)); do zeros+=(0); done
  echo "$((${#c[@]} + z)) $p  ${zeros[*]} ${c[*]}"
}

# --- Roots, in both forms and from files.
check "nmod_poly form" 0 "6" "" $'3 7  1 2 1\n'
printf '3 7  1 2 1' > "$tmp/square.txt"
check "nmod_poly form from a file" 0 "6" "" "" "$tmp/square.txt"
check "no roots" 0 "" "" "3 7 6 1 1"
check "count of none" 0 "0" "" "3 7 6 1 1" --count
check "check of none" 0 "" "graeffe-roots: check: no roots to verify" "3 7 6 1 1" --check
check "check of one" 0 "0" "graeffe-roots: check: f(r) = 0 for the 1 root (verified by evaluation)" \
  "3 7 0 0 5" --check
product_of_roots 100 12289 > "$tmp/hundred.txt"
# Degrees the rounds cannot take on this prime (1 + x + … + x^4001 mod 40961,
# limit 1280, root −1 only) and a prime without the power of two, checked
# complete.
ones=$(printf '1 %.0s' $(seq 1 4002))
check "p - 1 without the power of two" 0 "40960" "" "$ones" --prime 40961
check "complete check" 0 $'1\n2\n3' \
  "graeffe-roots: check: f(r) = 0 for each of the 3 roots (verified by evaluation)
graeffe-roots: check: no root is missing: deg gcd(f, x^p - x) = 3" \
  "-6 11 -6 1" --prime 4611685125074190337 --check=complete
check "complete check of none" 0 "" \
  "graeffe-roots: check: no roots to verify
graeffe-roots: check: no root is missing: deg gcd(f, x^p - x) = 0" "3 7 6 1 1" --check=complete
check "hundred roots" 0 "$(seq 1 100)" "" "" "$tmp/hundred.txt"
check "hundred roots from stdin, one worker" 0 "$(seq 1 100)" "" "$(cat "$tmp/hundred.txt")" --workers=1 -
check "hundred roots, three workers" 0 "100" "" "" --workers 3 --count "$tmp/hundred.txt"
check "plain form" 0 $'1\n2' "" "2 -3 1" --prime $P
check "plain form, leading first" 0 $'1\n2' "" $'1\n-3\n2\n' --prime=$P --leading-first
printf '6 -5 1\n' > "$tmp/plain.txt"
check "plain form from a file" 0 $'2\n3' "" "" --prime 13 "$tmp/plain.txt"
check "count" 0 "2" "" "2 -3 1" --prime $P --count
check "check" 0 $'1\n2' \
  "graeffe-roots: check: f(r) = 0 for each of the 2 roots (verified by evaluation)" \
  "2 -3 1" --prime $P --check
printf '2 -3 1' | "$program" --prime $P --progress > "$tmp/out" 2> "$tmp/err"
if [ "$?" != 0 ] || [ "$(cat "$tmp/out")" != $'1\n2' ] || ! grep -q '^ROOTS :: 2 of 2 roots found$' "$tmp/err"; then
  echo "FAIL: --progress puts the round lines on standard error only"
  failures=$((failures + 1))
fi
if ! grep -q '^find_roots: degree 2, peak memory about [0-9.]* MiB$' "$tmp/err" ||
   ! grep -q '^round 1: degree 2, 2 roots found, time [0-9.]* s$' "$tmp/err"; then
  echo "FAIL: --progress reports the memory estimate and each round"
  failures=$((failures + 1))
fi
# --- Multiplicities (each the exponent of x - r, a multiple of p included)
# and p = 2.
check "multiplicities" 0 $'0 2\n1 3\n2 1\n5 12' "" "$(product_of_powers 12289 2 1 3 2 1 5 12)" \
  --multiplicities
check "multiplicities p and 2p" 0 $'0 1\n1 3\n2 6' "" "$(product_of_powers 3 1 1 3 2 6)" --multiplicities
check "multiplicities, plain form" 0 $'1 2\n2 1' \
  "graeffe-roots: check: f(r) = 0 for each of the 2 roots (verified by evaluation)" \
  "-2 5 -4 1" --prime $P --multiplicities --check
check "multiplicities with count" 0 "2" "" "-2 5 -4 1" --prime $P --multiplicities --count
check "multiplicities mod 2" 0 $'0 2\n1 5' "" "$(product_of_powers 2 2 1 5)" --multiplicities
check "roots mod 2" 0 $'0\n1' "" "3 2  0 1 1"
check "no roots mod 2" 0 "" "" "1 1 1" --prime 2
check "roots mod 2, complete check" 0 "1" \
  "graeffe-roots: check: f(r) = 0 for the 1 root (verified by evaluation)
graeffe-roots: check: no root is missing: deg gcd(f, x^p - x) = 1" "1 1" --prime 2 --check=complete
GRAEFFE_MEMORY_LIMIT=4096 check "memory limit" 2 "" \
  "graeffe-roots: <stdin>: degree 2 needs about 524544 bytes (0.00 GiB) of memory, above the limit of 4096 bytes (0.00 GiB)" \
  "2 -3 1" --prime $P --workers=1
# The limit's forms: bytes, K/M/G/T and KiB/MiB/GiB/TiB; anything else is
# refused with its text, whatever the input.
GRAEFFE_MEMORY_LIMIT=4K check "memory limit in KiB" 2 "" \
  "graeffe-roots: <stdin>: degree 2 needs about 524544 bytes (0.00 GiB) of memory, above the limit of 4096 bytes (0.00 GiB)" \
  "2 -3 1" --prime $P --workers=1
GRAEFFE_MEMORY_LIMIT=1GiB check "memory limit in GiB" 0 $'1\n2' "" "2 -3 1" --prime $P
limit_forms="give a positive number of bytes, optionally followed by K, M, G or T (KiB, MiB, GiB, TiB), as in 4096, 512M or 8GiB"
for bad in 1e2 0x10 -100 +100 " 100" "100 " abc 1.5G 1KB; do
  GRAEFFE_MEMORY_LIMIT="$bad" check "memory limit '$bad'" 2 "" \
    "graeffe-roots: GRAEFFE_MEMORY_LIMIT = \"$bad\" is not a memory size: $limit_forms" "2 -3 1" --prime $P
done
GRAEFFE_MEMORY_LIMIT=0 check "memory limit zero" 2 "" \
  "graeffe-roots: GRAEFFE_MEMORY_LIMIT = \"0\" is zero: $limit_forms" "2 -3 1" --prime $P
"$program" --help > "$tmp/out" 2> "$tmp/err"
if [ "$?" != 0 ] || [ "$(head -n 1 "$tmp/out")" != "usage: graeffe-roots [options] [FILE]" ] || [ -s "$tmp/err" ]; then
  echo "FAIL: --help"
  failures=$((failures + 1))
fi
"$program" --version > "$tmp/out" 2> "$tmp/err"
if [ "$?" != 0 ] || ! grep -qxE 'graeffe-roots [0-9]+\.[0-9]+\.[0-9]+' "$tmp/out" || [ -s "$tmp/err" ]; then
  echo "FAIL: --version"
  failures=$((failures + 1))
fi
# The transform engine: named by --version and --progress; GRAEFFE_ENGINE
# forces a level, and an unknown one is an error before any work.
if ! grep -qxE 'transform engine: (scalar|avx2|avx512|avx512ifma) \(.*\)' "$tmp/out"; then
  echo "FAIL: --version names the transform engine"
  failures=$((failures + 1))
fi
if ! grep -qxE 'transform engine: (scalar|avx2|avx512|avx512ifma) \(.*\)' <(printf '2 -3 1' | "$program" --prime $P --progress 2>&1 >/dev/null); then
  echo "FAIL: --progress names the transform engine"
  failures=$((failures + 1))
fi
if [ "$(GRAEFFE_ENGINE=scalar "$program" --version | tail -n 1)" != "transform engine: scalar (one butterfly at a time)" ]; then
  echo "FAIL: GRAEFFE_ENGINE=scalar forces the scalar kernels"
  failures=$((failures + 1))
fi
printf '2 -3 1' | GRAEFFE_ENGINE=avx3 "$program" --prime $P > "$tmp/out" 2> "$tmp/err"
status=$?
if [ "$status" != 2 ] || [ -s "$tmp/out" ] ||
   ! grep -qx 'graeffe: GRAEFFE_ENGINE=avx3 is not a level (scalar, avx2, avx512, avx512ifma; this processor has scalar.*)' "$tmp/err"; then
  echo "FAIL: an unknown GRAEFFE_ENGINE stops at start-up (status $status)"
  failures=$((failures + 1))
fi

# --- Bad usage: status 2, one line.
hint=" (see graeffe-roots --help)"
check "unknown option" 2 "" "graeffe-roots: unknown option '--bogus'$hint" "" --bogus
check "two files" 2 "" "graeffe-roots: more than one input file: 'a' and 'b'$hint" "" a b
check "leading first needs the plain form" 2 "" \
  "graeffe-roots: --leading-first is for the plain form, which needs --prime P$hint" "" --leading-first
check "prime without a value" 2 "" "graeffe-roots: --prime needs a value: --prime P$hint" "" --prime
check "zero workers" 2 "" \
  "graeffe-roots: bad worker count '0': --workers takes an integer from 1 to 1024$hint" "" --workers=0
check "too many workers" 2 "" \
  "graeffe-roots: bad worker count '1025': --workers takes an integer from 1 to 1024$hint" "" --workers=1025
check "workers without a count" 2 "" \
  "graeffe-roots: --workers needs a worker count: --workers=N or --workers N, N from 1 to 1024$hint" \
  "" --workers
# An option given twice, in either spelling, is refused: which one would hold?
check "prime twice" 2 "" "graeffe-roots: --prime is given more than once$hint" "1 1" --prime 7 --prime 11
check "prime twice, both spellings" 2 "" "graeffe-roots: --prime is given more than once$hint" \
  "1 1" --prime=7 --prime 11
check "workers twice" 2 "" "graeffe-roots: --workers is given more than once$hint" \
  "2 -3 1" --prime $P --workers 2 --workers=3
check "check and complete check" 2 "" "graeffe-roots: --check is given more than once$hint" \
  "2 -3 1" --prime $P --check --check=complete
check "count twice" 2 "" "graeffe-roots: --count is given more than once$hint" "2 -3 1" --prime $P --count --count

# --- Bad input: status 2, one line naming the line and the field.
check "prime argument not prime" 2 "" \
  "graeffe-roots: --prime: p = 9 is not prime: p must be a prime below 2^63" "1 1" --prime 9
check "prime argument not a number" 2 "" \
  "graeffe-roots: --prime: \"0x7\" is not a decimal integer" "1 1" --prime 0x7
check "non-numeric token" 2 "" \
  "graeffe-roots: <stdin>:2: coefficient number 2: \"x\" is not a decimal integer" $'3 7\n1 x 1'
check "value out of range" 2 "" \
  "graeffe-roots: <stdin>:1: coefficient number 2: \"99999999999999999999\" is out of range: a coefficient is a 64-bit integer, from -9223372036854775808 to 18446744073709551615" \
  "2 7 1 99999999999999999999"
check "length out of range" 2 "" \
  "graeffe-roots: <stdin>:1: the length: \"1000000000000\" is out of range (0 to 2147483648)" "1000000000000 7 1"
check "fewer coefficients than declared" 2 "" \
  "graeffe-roots: <stdin>:2: the input ends after 2 of the 3 coefficients its length declares" $'3 7\n1 2\n'
printf '1 7 3\njunk\n' > "$tmp/trailing.txt"
check "trailing garbage" 2 "" \
  "graeffe-roots: $tmp/trailing.txt:2: trailing text \"junk\" after the 1 coefficient" "" "$tmp/trailing.txt"
check "p not prime" 2 "" \
  "graeffe-roots: <stdin>:1: the prime: p = 15 is not prime: p must be a prime below 2^63" "2 15 1 1"
check "p above 2^63" 2 "" \
  "graeffe-roots: <stdin>:1: the prime: \"9223372036854775837\" is out of range: p must be a prime below 2^63" \
  "2 9223372036854775837 1 1"
check "zero polynomial" 2 "" \
  "graeffe-roots: <stdin>: the polynomial is zero mod p = 7 (no coefficients): every element of Z/pZ is a root" "0 7"
check "zero polynomial, plain" 2 "" \
  "graeffe-roots: <stdin>: the polynomial is zero mod p = 7 (every coefficient is divisible by p): every element of Z/pZ is a root" \
  "0 7 -14" --prime 7
check "empty input" 2 "" \
  "graeffe-roots: <stdin>: the input is empty: expected the length, the prime and the coefficients" ""
check "missing file" 2 "" "graeffe-roots: cannot open $tmp/none.txt: No such file or directory" "" "$tmp/none.txt"
# A directory is an input that cannot be opened for reading, as a missing file.
mkdir "$tmp/folder"
check "directory" 2 "" "graeffe-roots: cannot open $tmp/folder: Is a directory" "" "$tmp/folder"

# An endless input without blanks is not read to its end: the first token
# that cannot be a number ends the reading (within the bytes its message shows).
nuls=$(printf '\\x00%.0s' $(seq 1 24))
sevens=$(printf '7%.0s' $(seq 1 24))
timeout 60 "$program" /dev/zero > "$tmp/out" 2> "$tmp/err"
ran "endless zero bytes" 2 "graeffe-roots: /dev/zero:1: the length: \"$nuls...\" is not a decimal integer" $?
timeout 60 "$program" < <(tr '\0' 7 < /dev/zero) > "$tmp/out" 2> "$tmp/err"
ran "endless digits" 2 \
  "graeffe-roots: <stdin>:1: the length: \"$sevens...\" is out of range (0 to 2147483648)" $?

# --- Other failures: status 1.
"$program" <&- > "$tmp/out" 2> "$tmp/err"
ran "standard input closed" 1 "graeffe-roots: cannot read <stdin>: Bad file descriptor" $?
# Memory running out in the root finder (address space capped; not under the
# sanitizers, whose shadow memory needs a vast address space).
if ! grep -q '^GRAEFFE_SANITIZE:BOOL=ON' "$1/CMakeCache.txt" 2> /dev/null; then
  { echo "4000001 $P"; yes 1 | head -n 4000001; } > "$tmp/four_million.txt"
  (ulimit -v 200000 && "$program" --workers=1 "$tmp/four_million.txt") > "$tmp/out" 2> "$tmp/err"
  ran "out of memory" 1 "graeffe-roots: out of memory: the root finder's work arrays for 4000001 coefficients do not fit in the memory available" $?
fi
if [ -w /dev/full ]; then
  printf '2 -3 1' | "$program" --prime $P > /dev/full 2> "$tmp/err"
  ran "a failed write of the roots" 1 "graeffe-roots: cannot write the roots: No space left on device" $?
  "$program" --help > /dev/full 2> "$tmp/err"
  ran "a failed write of the usage text" 1 \
    "graeffe-roots: cannot write the usage text: No space left on device" $?
fi

if [ "$failures" != 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "ok: graeffe-roots"
