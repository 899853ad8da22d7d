#!/usr/bin/env bash
# find_roots' memory estimate against its measured peak, for each method,
# check mode and worker count, at the degrees given: one table row per run.
#
# Usage: find_roots_memory.sh BUILD_DIR WORKERS DEGREE...
#   e.g. find_roots_memory.sh build 6 100000 1000000
#
# The peak is the maximum resident set of the solving process
# (/usr/bin/time -v) less its resident set just before the call (the
# driver's copy of the coefficients, which the estimate does not count).
# The classical method's degrees are fixed (it takes degree 1500 at most).
# Runs above 3 GB should be wrapped in flock /tmp/graeffe-bigmem.lock.
set -eu
driver="$1/find_roots_memory"
many=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

P=6269010681299730433  # 87·2^56 + 1: the rounds
Q=1000000007           # no large power of two in Q − 1: the splitting
# The least prime >= n (trial division; n below 2^40).
next_prime() {
  local n=$1 i
  while :; do
    for ((i = 2; i * i <= n; i++)); do ((n % i == 0)) && break; done
    ((i * i > n)) && break
    n=$((n + 1))
  done
  echo "$n"
}

echo "| method | degree | p | polynomial | check | workers | roots | estimate MiB | peak MiB | estimate/peak | seconds |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
# row PRIME KIND DEGREE: builds the polynomial, then solves it in each check
# mode on 1 and on `many` workers.
row() {
  local prime=$1 kind=$2 degree=$3 check workers line rss before
  "$driver" build "$degree" "$work/f.bin" "$many" --prime="$prime" --kind="$kind"
  for check in "" --check --check=complete; do
    for workers in 1 "$many"; do
      line=$(/usr/bin/time -v "$driver" solve "$work/f.bin" "$workers" --prime="$prime" $check \
               2> "$work/err")
      rss=$(sed -n 's/^\tMaximum resident set size (kbytes): //p' "$work/err")
      before=$(echo "$line" | sed -n 's/.* before \([0-9]*\) KiB$/\1/p')
      echo "$line" | awk -v rss="$rss" -v before="$before" -v kind="$kind" -F', ' '{
        split($1, d, " "); split($2, p, " "); split($4, c, " "); split($5, w, " ");
        split($6, r, " "); split($7, s, " "); split($8, e, " ");
        peak = (rss - before) / 1024;
        printf "| %s | %s | %s | %s | %s | %s | %s | %s | %.1f | %.2f | %s |\n",
          $3, d[2], p[2], kind, c[2], w[2], r[2], e[2], peak, e[2] / peak, s[1] }'
    done
  done
}

for degree in "$@"; do
  row $P product "$degree"
  row $P random "$degree"
  row $Q random "$degree"
  row $Q half "$degree"
  row "$(next_prime $((4 * degree)))" product "$degree"
  row $P monomial "$degree"
done
for degree in 500 1500; do
  row $Q product $degree
done
# A degree above p: the factor searched is reduced modulo x^p − x.
for degree in "$@"; do
  row 3 random "$degree"
done
