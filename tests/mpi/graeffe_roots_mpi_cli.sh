#!/usr/bin/env bash
# graeffe-roots-mpi on R ranks against graeffe-roots: on every input the
# same bytes on standard output (or in --output FILE), the same exit status
# and, on a fault, one message, graeffe-roots' own (its program name aside),
# printed once whatever R is. Then the binary form made by --to-binary,
# faults seen by one rank only, and a bad environment on one rank only.
#
# Usage: graeffe_roots_mpi_cli.sh BUILD_DIR R
set -u
build=$1 ranks=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
serial=$build/graeffe-roots mpi=$build/graeffe-roots-mpi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
P=4179340454199820289  # 29*2^57 + 1

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

run_mpi() { timeout 60 bash "$here/run_mpi.sh" "$ranks" "$@"; }
# Ranks with their own environment: the arguments hold mpirun's -np of each part.
run_parts() { timeout 60 bash "$here/run_mpi.sh" parts "$@"; }

# The program's own lines on standard error (mpirun adds its own notice
# when a rank exits with a non-zero status).
own_lines() { grep '^graeffe-roots-mpi:' "$1" | sed 's/^graeffe-roots-mpi:/graeffe-roots:/'; }

# same NAME STDIN ARGS...: both programs with ARGS and STDIN on standard
# input (a file, or /dev/null).
same() {
  local name=$1 input=$2
  shift 2
  "$serial" "$@" < "$input" > "$tmp/s.out" 2> "$tmp/s.err"
  local s_status=$?
  run_mpi "$mpi" "$@" < "$input" > "$tmp/m.out" 2> "$tmp/m.err"
  local m_status=$?
  if [ "$s_status" != "$m_status" ] || ! cmp -s "$tmp/s.out" "$tmp/m.out" ||
    [ "$(own_lines "$tmp/m.err")" != "$(cat "$tmp/s.err")" ]; then
    fail "$name: graeffe-roots-mpi $* on $ranks ranks"
    echo "  status $m_status, graeffe-roots $s_status"
    echo "  stdout: $(head -c 200 "$tmp/m.out" | tr '\n' ' ')"
    echo "  graeffe-roots: $(head -c 200 "$tmp/s.out" | tr '\n' ' ')"
    echo "  stderr: $(head -c 300 "$tmp/m.err")"
    echo "  graeffe-roots: $(head -c 300 "$tmp/s.err")"
  fi
}

# refused NAME STATUS MESSAGE_PART [ARGS...]: graeffe-roots-mpi exits with
# STATUS and prints one line of its own, which holds MESSAGE_PART.
refused() {
  local name=$1 want_status=$2 part=$3 run=run_mpi
  shift 3
  [ "$1" = -np ] && run=run_parts
  $run "$@" < /dev/null > "$tmp/m.out" 2> "$tmp/m.err"
  local status=$? lines
  lines=$(own_lines "$tmp/m.err")
  if [ "$status" != "$want_status" ] || [ "$(printf '%s\n' "$lines" | wc -l)" != 1 ] ||
    [[ $lines != *"$part"* ]] || [ -s "$tmp/m.out" ]; then
    fail "$name on $ranks ranks: status $status (expected $want_status)"
    echo "  stderr: $(head -c 400 "$tmp/m.err")"
    echo "  expected one line with: $part"
  fi
}

# The nmod_poly form of x^z·∏(x − r)^m over p: poly P Z "R1:M1 R2:M2 ..."
# [COFACTOR], the cofactor's coefficients (constant first) multiplied in.
poly() {
  python3 - "$@" << 'EOF'
import sys
p, z = int(sys.argv[1]), int(sys.argv[2])
f = [0] * z + [1]
for term in sys.argv[3].split():
    r, m = map(int, term.split(':'))
    for _ in range(m):
        g = [0] * (len(f) + 1)
        for i, c in enumerate(f):
            g[i + 1] = (g[i + 1] + c) % p
            g[i] = (g[i] - r * c) % p
        f = g
if len(sys.argv) > 4:
    q = list(map(int, sys.argv[4].split()))
    g = [0] * (len(f) + len(q) - 1)
    for i, a in enumerate(f):
        for j, b in enumerate(q):
            g[i + j] = (g[i + j] + a * b) % p
    f = g
print(len(f), p)
print('\n'.join(' '.join(map(str, f[i:i + 7])) for i in range(0, len(f), 7)))
EOF
}
roots_1_to() { seq -s ' ' -f '%g:1' 1 "$1"; }

poly $P 0 "$(roots_1_to 1001)" > "$tmp/rounds.txt"
poly 469762049 0 "$(seq -s ' ' -f '%g:1' 5 7 3000)" > "$tmp/small_odd.txt"
poly 1000000007 0 "$(seq -s ' ' -f '%g:1' 3 3 4803)" "1 0 1" > "$tmp/splitting.txt"
poly $P 2 "1:3 2:2 5:1" > "$tmp/repeated.txt"
poly 1000000007 0 "" "2 0 1" > "$tmp/no_roots.txt"
printf '%s\n' "-6 11 -6 1" > "$tmp/plain.txt"
printf '%s\n' "1 -6 11 -6" > "$tmp/plain_leading.txt"

for f in rounds small_odd splitting repeated no_roots; do
  same "$f" /dev/null "$tmp/$f.txt"
done
same count /dev/null --count "$tmp/rounds.txt"
# The rounds spread over the ranks down to degree 64: the same bytes.
export GRAEFFE_MPI_GATHER_DEGREE=64
for f in rounds small_odd repeated; do
  same "spread_$f" /dev/null "$tmp/$f.txt"
done
unset GRAEFFE_MPI_GATHER_DEGREE
same workers /dev/null --workers=3 "$tmp/splitting.txt"
same stdin "$tmp/repeated.txt"
same plain /dev/null --prime $P "$tmp/plain.txt"
same plain_leading_first /dev/null --prime=$P --leading-first "$tmp/plain_leading.txt"
same plain_stdin "$tmp/plain_leading.txt" --prime $P --leading-first -

# Bad input, seen by rank 0 or, in a long file, by the last rank alone.
sed '$ s/ [0-9]*$/ 12x/' "$tmp/rounds.txt" > "$tmp/late_token.txt"
{ cat "$tmp/rounds.txt"; echo " 7"; } > "$tmp/trailing.txt"
head -n 100 "$tmp/rounds.txt" > "$tmp/fewer.txt"
printf '3 15 1 2 1\n' > "$tmp/bad_prime.txt"
printf '3 %s\n0 0 %s\n' $P $P > "$tmp/zero.txt"
for f in late_token trailing fewer bad_prime zero; do
  same "$f" /dev/null "$tmp/$f.txt"
done
same bad_token_stdin "$tmp/late_token.txt"
# A file that is not a regular one (a pipe) is read by rank 0 alone.
"$serial" "$tmp/splitting.txt" > "$tmp/expected.out"
mkfifo "$tmp/pipe"
timeout 60 cat "$tmp/splitting.txt" > "$tmp/pipe" &
run_mpi "$mpi" "$tmp/pipe" > "$tmp/m.out" 2> "$tmp/m.err"
wait
cmp -s "$tmp/expected.out" "$tmp/m.out" || fail "a pipe as FILE: $(head -c 300 "$tmp/m.err")"
same missing_file /dev/null "$tmp/missing.txt"
same directory /dev/null "$tmp"
refused bad_option 2 "unknown option '--bogus' (see graeffe-roots-mpi --help)" "$mpi" --bogus
refused bad_workers 2 "--workers" "$mpi" --workers=0 "$tmp/rounds.txt"
refused repeated_option 2 "--count is given more than once" "$mpi" --count --count "$tmp/rounds.txt"

# --output: the same bytes in the file, nothing on standard output; an
# existing longer file is cut.
"$serial" "$tmp/splitting.txt" > "$tmp/expected.out"
head -c 100000 /dev/zero > "$tmp/roots.out"
run_mpi "$mpi" --output "$tmp/roots.out" "$tmp/splitting.txt" > "$tmp/m.out" 2> "$tmp/m.err" ||
  fail "--output: status $?: $(cat "$tmp/m.err")"
cmp -s "$tmp/expected.out" "$tmp/roots.out" || fail "--output: the file differs from graeffe-roots' output"
[ -s "$tmp/m.out" ] && fail "--output: standard output is not empty"
run_mpi "$mpi" --count --output="$tmp/count.out" "$tmp/splitting.txt" 2> "$tmp/m.err"
[ "$(cat "$tmp/count.out")" = "$("$serial" --count "$tmp/splitting.txt")" ] || fail "--count --output"
refused output_unwritable 1 "cannot write $tmp/missing/roots.out" "$mpi" --output "$tmp/missing/roots.out" "$tmp/rounds.txt"

# The binary form: made from each text form, then read by word ranges.
for f in small_odd repeated; do
  run_mpi "$mpi" --to-binary "$tmp/$f.bin" "$tmp/$f.txt" 2> "$tmp/m.err" || fail "--to-binary $f: $(cat "$tmp/m.err")"
  "$serial" "$tmp/$f.txt" > "$tmp/expected.out"
  run_mpi "$mpi" "$tmp/$f.bin" > "$tmp/m.out" 2> "$tmp/m.err"
  cmp -s "$tmp/expected.out" "$tmp/m.out" || fail "binary $f: the roots differ: $(head -c 300 "$tmp/m.err")"
done
run_mpi "$mpi" --prime $P --leading-first --to-binary "$tmp/plain.bin" "$tmp/plain_leading.txt" 2> /dev/null
[ "$(run_mpi "$mpi" "$tmp/plain.bin" | tr '\n' ' ')" = "1 2 3 " ] || fail "binary of the plain form"
refused binary_of_nothing 2 "no coefficients: the binary form holds at least one" \
  "$mpi" --prime $P --to-binary "$tmp/nothing.bin" /dev/null
head -c -8 "$tmp/small_odd.bin" > "$tmp/short.bin"
refused binary_short 2 "$tmp/short.bin: the file holds" "$mpi" "$tmp/short.bin"
# The last word made p: only the last rank reads it.
cp "$tmp/small_odd.bin" "$tmp/big_word.bin"
printf '\001\000\000\034\000\000\000\000' | dd of="$tmp/big_word.bin" bs=1 seek=$(($(stat -c %s "$tmp/big_word.bin") - 8)) conv=notrunc 2> /dev/null
read -r length _ < "$tmp/small_odd.txt"
refused binary_word_not_below_p 2 "coefficient number $length: 469762049 is not below p" "$mpi" "$tmp/big_word.bin"

# A fault in the environment of the last rank alone, and a memory limit on
# rank 0 alone that the gather does not fit: every rank exits with 2.
others=()
[ "$ranks" -gt 1 ] && others=(-np $((ranks - 1)) "$mpi" "$tmp/rounds.txt")
refused memory_limit_text_last_rank 2 'GRAEFFE_MEMORY_LIMIT = "lots"' \
  "${others[@]}" ${others[@]:+:} -np 1 env GRAEFFE_MEMORY_LIMIT=lots "$mpi" "$tmp/rounds.txt"
refused memory_limit_gather 2 "searching degree 1001 needs about" \
  -np 1 env GRAEFFE_MEMORY_LIMIT=64K "$mpi" "$tmp/rounds.txt" ${others[@]:+:} "${others[@]}"

# --progress: one estimate line per rank.
run_mpi "$mpi" --progress "$tmp/rounds.txt" > /dev/null 2> "$tmp/m.err"
[ "$(grep -c '^mpi find_roots: rank [0-9]* of '"$ranks"': .* peak memory about' "$tmp/m.err")" = "$ranks" ] ||
  fail "--progress: not one estimate per rank: $(head -c 400 "$tmp/m.err")"

# --progress with the rounds spread: each round's line on every rank.
GRAEFFE_MPI_GATHER_DEGREE=64 run_mpi "$mpi" --progress "$tmp/rounds.txt" > /dev/null 2> "$tmp/m.err"
[ "$(grep -c '^mpi round 1: rank [0-9]* of '"$ranks"': degree 1001, .* sent .* MiB, communication' "$tmp/m.err")" = "$ranks" ] ||
  fail "--progress: not one line of the first round per rank: $(head -c 400 "$tmp/m.err")"
refused gather_degree_text 2 'GRAEFFE_MPI_GATHER_DEGREE must be a degree >= 0, not "some"' \
  env GRAEFFE_MPI_GATHER_DEGREE=some "$mpi" "$tmp/rounds.txt"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "graeffe-roots-mpi on $ranks ranks: every case as expected"
