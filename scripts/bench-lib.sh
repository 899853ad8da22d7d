# shellcheck shell=bash
# What scripts/bench and scripts/bench-any-prime share (sourced after
# setup.sh, not run): the command line, the side-by-side runs of the drivers
# of bench/peers, the description of the run (commit, engine, machine, load),
# the markdown tables, the plots and the blocks of README.md they rewrite.
#
# A results file (bench/results/*.tsv) is self-contained: its first lines
# describe the run ("# key<TAB>value"), then come a header and one line per
# driver run,
#
#   system  p  n  seconds  runs  status  load
#
# (the system's key in the script, the prime, the degree, the median seconds,
# the runs timed, ok/FAIL/skipped, the 1-minute load as the run started), and
# a last "# load_after" line. So the tables and plots can be drawn again from
# it alone (--render).
#
# Environment:
#   GRAEFFE_BENCH_CORE=N           pins every one-worker run to core N (taskset)
#   GRAEFFE_BENCH_ALLCORES_LOCK=F  takes the flock lock F around every run on all
#                                  workers, so that two benchmarks sharing a
#                                  machine never time their all-core runs together

bench_render_only=0
bench_update_readme=0
bench_degrees=()

# bench_parse_arguments NAME "$@": --render (draw the tables and plots again
# from the results files, run nothing), --readme (also rewrite the blocks of
# README.md), then the degrees (positive integers, sorted, without repeats).
bench_parse_arguments() {
  local name=$1 arg
  shift
  for arg in "$@"; do
    case $arg in
      --render) bench_render_only=1 ;;
      --readme) bench_update_readme=1 ;;
      *)
        if ! [[ $arg =~ ^[1-9][0-9]*$ ]]; then
          echo "scripts/$name: $arg is neither --render, --readme nor a positive degree" >&2
          exit 2
        fi
        bench_degrees+=("$arg")
        ;;
    esac
  done
  if [ -n "${GRAEFFE_BENCH_CORE:-}" ] && ! [[ $GRAEFFE_BENCH_CORE =~ ^[0-9]+$ ]]; then
    echo "scripts/$name: GRAEFFE_BENCH_CORE must be a core number" >&2
    exit 2
  fi
  if [ ${#bench_degrees[@]} -gt 0 ]; then
    # Increasing, so that the time limit can drop a system for the rest.
    mapfile -t bench_degrees < <(printf '%s\n' "${bench_degrees[@]}" | sort -n -u)
  fi
}

# The transform engine the programs run on: the line graeffe-roots --version
# prints when it names one, else what the build chooses at run time.
bench_engine() {
  local named
  named=$("$1/graeffe-roots" --version 2> /dev/null | sed -n 's/^transform engine: //p')
  if [ -n "$named" ]; then
    echo "$named"
  elif grep -qw avx2 /proc/cpuinfo; then
    echo "avx2 (four lanes), chosen at run time: the processor has AVX2"
  else
    echo "scalar, chosen at run time: the processor lacks AVX2"
  fi
}

# bench_start_results TSV BIN WORKERS: the description of the run and the
# header line.
bench_start_results() {
  local tsv=$1 bin=$2 workers=$3 commit model cores
  commit=$(git -C "$top" rev-parse --short HEAD 2> /dev/null || echo unknown)
  # The results files themselves are left out: a run rewrites them.
  git -C "$top" diff --quiet HEAD -- . ':!bench/results' 2> /dev/null ||
    commit+=" with local changes"
  model=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
  cores=$(lscpu | awk -F: '
    /^Core\(s\) per socket/ { c = $2 } /^Socket\(s\)/ { s = $2 } /^CPU\(s\)/ { t = $2 }
    END { printf "%d cores, %d hardware threads", c * s, t }')
  version() { dpkg-query -W -f='${Version}' "$1" 2> /dev/null || echo unknown; }
  {
    printf '# commit\t%s\n' "$commit"
    printf '# branch\t%s\n' "$(git -C "$top" rev-parse --abbrev-ref HEAD 2> /dev/null || echo unknown)"
    printf '# engine\t%s\n' "$(bench_engine "$bin")"
    printf '# build\tRelease (-O3, generic x86-64)\n'
    printf '# machine\t%s, %s, %s GiB\n' "$model" "$cores" "$(free -g | awk '/^Mem:/ { print $2 }')"
    printf '# software\t%s, g++ %s\n' "$(. /etc/os-release && echo "$PRETTY_NAME")" \
      "$(g++ -dumpversion)"
    printf '# peers\tFLINT %s and NTL %s from Debian, each on one thread\n' \
      "$(version libflint-dev)" "$(version libntl-dev)"
    printf '# workers\t%s\n' "$workers"
    printf '# pinned\t%s\n' "${GRAEFFE_BENCH_CORE:+one-worker runs on core $GRAEFFE_BENCH_CORE}"
    printf '# date\t%s\n' "$(date -u '+%Y-%m-%d %H:%M UTC')"
    printf '# load_before\t%s\n' "$(uptime | sed 's/.*load average: //')"
    printf 'system\tp\tn\tseconds\truns\tstatus\tload\n'
  } > "$tsv"
}

bench_finish_results() {
  printf '# load_after\t%s\n' "$(uptime | sed 's/.*load average: //')" >> "$1"
}

# bench_meta TSV KEY: a value of the run's description.
bench_meta() {
  awk -F'\t' -v key="# $2" '$1 == key { print $2; exit }' "$1"
}

declare -A bench_skipped  # "key p": a system not run at the larger degrees
bench_notes=()

# bench_run TSV LIMIT KEY LABEL P N RUNS ALL DRIVER ARGS...: runs a driver
# (ALL = 1: on every worker, under the all-cores lock if one is set; else
# pinned if asked) on degree N, appends its line to TSV and prints it. A
# system whose run took longer than LIMIT seconds is marked to be skipped at
# the larger degrees.
bench_run() {
  local tsv=$1 limit=$2 key=$3 label=$4 p=$5 n=$6 runs=$7 all=$8
  shift 8
  local load prefix=() line rc=0 dn seconds count status ended note
  load=$(cut -d" " -f1 /proc/loadavg)
  if [ -n "${bench_skipped[$key $p]:-}" ]; then
    printf '%s\t%s\t%s\tNaN\t0\tskipped\t%s\n' "$key" "$p" "$n" "$load" >> "$tsv"
    return 0
  fi
  if [ "$all" = 1 ] && [ -n "${GRAEFFE_BENCH_ALLCORES_LOCK:-}" ]; then
    prefix=(flock "$GRAEFFE_BENCH_ALLCORES_LOCK")
  elif [ "$all" != 1 ] && [ -n "${GRAEFFE_BENCH_CORE:-}" ]; then
    prefix=(taskset -c "$GRAEFFE_BENCH_CORE")
  fi
  echo "== $key: ${prefix[*]} $* $p $n $runs" >> "$bench_log"
  line=$("${prefix[@]}" "$@" "$p" "$n" "$runs" 2>> "$bench_log") || rc=$?
  read -r _ _ dn seconds count status <<< "$line"
  if [ "${dn:-}" != "$n" ] || [ "${status:-}" != ok ]; then
    ended="exit status $rc"
    [ "$rc" -gt 128 ] && ended="killed by SIG$(kill -l $((rc - 128)))"
    echo "$key p=$p n=$n: FAIL ($ended; driver said: ${line:-nothing}; see $bench_log)"
    printf '%s\t%s\t%s\tNaN\t%s\tFAIL\t%s\n' "$key" "$p" "$n" "${count:-0}" "$load" >> "$tsv"
    return 0
  fi
  printf '%-14s p=%-20s n=%-8s %10.3f s  (%s run%s, load %s)\n' "$key" "$p" "$n" "$seconds" \
    "$count" "$([ "$count" = 1 ] || echo s)" "$load"
  printf '%s\t%s\t%s\t%s\t%s\tok\t%s\n' "$key" "$p" "$n" "$seconds" "$count" "$load" >> "$tsv"
  if awk -v s="$seconds" -v l="$limit" 'BEGIN { exit !(s > l) }'; then
    bench_skipped[$key $p]=1
    note="$label took $(printf '%.0f' "$seconds") s at n = $n modulo $p,"
    note+=" over the $limit s limit: not run at the larger degrees."
    echo "$note"
    printf '# note\t%s\n' "$note" >> "$tsv"
  fi
}

# bench_table TSV PRIMES COLUMN...: a markdown table of the runs modulo the
# primes PRIMES (space-separated; a p column when there are several), one
# row per prime and degree. A COLUMN is "KEY=Label" (seconds), or
# "peer:KEY=Label" (seconds, then the speed-up: those seconds over the
# seconds of the first two columns, ours on one worker / on all workers).
# KEY may be "k1|k2|…": the first of those systems that ran on the row,
# named after the seconds when there are several (the part of the key after
# "ntl_").
bench_table() {
  local tsv=$1 primes=$2
  shift 2
  awk -F'\t' -v primes="$primes" -v columns="$(printf '%s\n' "$@")" '
    function ratio(a, b) { return sprintf(a / b >= 10 ? "%.0f×" : "%.1f×", a / b) }
    # The system of the column that ran at (p, n), or the first when none did.
    function pick(choices, p, n,   alt, m, j) {
      m = split(choices, alt, "|")
      for (j = 1; j <= m; j++) if ((alt[j], p, n) in st && st[alt[j], p, n] != "skipped") return alt[j]
      return alt[1]
    }
    function secs(k, p, n, named,   s) {
      if (!((k, p, n) in st) || st[k, p, n] == "skipped") return "—"
      if (st[k, p, n] == "FAIL") return "FAIL"
      s = sec[k, p, n]
      return sprintf(s >= 100 ? "%.0f" : s >= 10 ? "%.1f" : s >= 1 ? "%.2f" : "%#.3g", s) \
        (named ? " (" substr(k, index(k, "_") + 1) ")" : "")
    }
    function ok(k, p, n) { return st[k, p, n] == "ok" }
    /^#/ { next }
    !header { header = 1; next }
    {
      sec[$1, $2, $3] = $4; st[$1, $2, $3] = $6
      if (!(($2, $3) in seen)) { seen[$2, $3] = 1; rp[++rows] = $2; rn[rows] = $3 }
    }
    END {
      np = split(primes, plist, " ")
      for (i = 1; i <= np; i++) wanted[plist[i]] = 1
      nc = split(columns, col, "\n")
      head = np > 1 ? "| p | n |" : "| n |"
      rule = np > 1 ? "|---|---:|" : "|---:|"
      for (c = 1; c <= nc; c++) {
        column = col[c]; peer[c] = sub(/^peer:/, "", column)
        key[c] = substr(column, 1, index(column, "=") - 1); label[c] = substr(column, index(column, "=") + 1)
        head = head " " label[c] " |"; rule = rule "---:|"
        if (peer[c]) { head = head " speed-up |"; rule = rule "---:|" }
      }
      print head; print rule
      for (i = 1; i <= np; i++) {
        shown = 0
        for (r = 1; r <= rows; r++) {
          p = rp[r]; n = rn[r]
          if (p != plist[i]) continue
          line = np > 1 ? "| " (shown++ ? "" : p) " | " n " |" : "| " n " |"
          one = pick(key[1], p, n); all = pick(key[2], p, n)
          for (c = 1; c <= nc; c++) {
            k = pick(key[c], p, n)
            line = line " " secs(k, p, n, index(key[c], "|") > 0) " |"
            if (peer[c]) {
              s = "—"
              if (ok(k, p, n) && ok(one, p, n) && ok(all, p, n))
                s = ratio(sec[k, p, n], sec[one, p, n]) " / " ratio(sec[k, p, n], sec[all, p, n])
              line = line " " s " |"
            }
          }
          print line
        }
      }
    }' "$tsv"
}

# bench_run_description TSV: the paragraph naming the commit, the engine, the
# machine and the load of the run, and its notes.
bench_run_description() {
  local tsv=$1 loads pinned
  loads=$(awk -F'\t' '!/^#/ && $7 ~ /^[0-9.]+$/ {
      if (lo == "" || $7 < lo) lo = $7; if ($7 > hi) hi = $7 }
    END { print lo " to " hi }' "$tsv")
  pinned=$(bench_meta "$tsv" pinned)
  awk -F'\t' '$1 == "# note" { print "- " $2; notes++ } END { if (notes) print "" }' "$tsv"
  echo "Commit $(bench_meta "$tsv" commit) ($(bench_meta "$tsv" branch)), $(bench_meta "$tsv" date);"
  echo "$(bench_meta "$tsv" build) build; transform engine: $(bench_meta "$tsv" engine)."
  echo "Machine: $(bench_meta "$tsv" machine); $(bench_meta "$tsv" software)."
  echo "Peers: $(bench_meta "$tsv" peers). All workers: $(bench_meta "$tsv" workers)${pinned:+; $pinned}."
  echo "Load (uptime) before: \`$(bench_meta "$tsv" load_before)\`, after: \`$(bench_meta "$tsv" load_after)\`;"
  echo "1-minute load as each run started: $loads (the machine is shared: other work runs on its cores)."
}

# bench_plot DATA PNG TITLE XBASE YLABEL: y against the degree, log-log,
# from DATA lines "panel<TAB>series<TAB>degree<TAB>y<TAB>gnuplot style" (the
# style may be empty, y NaN for a run that did not end well), the panels side
# by side in the order they first appear, one line per series; XBASE (2 or
# 10) labels the degrees as powers of it.
bench_plot() {
  local data=$1 png=$2 title=$3 xbase=$4 ylabel=$5 dir panels series n plot lo hi
  dir=$(mktemp -d)
  mapfile -t panels < <(awk -F'\t' '!seen[$1]++ { print $1 }' "$data")
  n=${#panels[@]}
  read -r lo hi < <(awk -F'\t' '$4 != "NaN" { if (lo == "" || $3 < lo) lo = $3; if ($3 > hi) hi = $3 }
    END { print lo * 0.8, hi * 1.25 }' "$data")
  {
    echo "set terminal pngcairo enhanced size $((n > 1 ? 560 * n : 1100)),$((n > 1 ? 720 : 640)) font 'Sans,10'"
    echo "set output '$png'"
    echo "set logscale xy"
    echo "set format x '$xbase^{%L}'"
    echo "set format y '10^{%L}'"
    [ "$xbase" = 2 ] && echo "set logscale x 2"
    echo "set xrange [$lo:$hi]"
    echo "set grid"
    echo "set xlabel 'degree'"
    echo "set ylabel '$ylabel'"
    if [ "$n" -gt 1 ]; then
      echo "set multiplot layout 1,$n title '$title' noenhanced"
      echo "set key below maxcols 1 font 'Sans,9' noenhanced"
    else
      echo "set title '$title' noenhanced"
      echo "set key outside right top noenhanced"
    fi
    local i=0 panel s file style
    for panel in "${panels[@]}"; do
      [ "$n" -gt 1 ] && echo "set title '$panel' noenhanced"
      mapfile -t series < <(awk -F'\t' -v p="$panel" '$1 == p && !seen[$2]++ { print $2 }' "$data")
      plot=""
      for s in "${series[@]}"; do
        i=$((i + 1))
        file="$dir/$i.dat"
        awk -F'\t' -v p="$panel" -v s="$s" '$1 == p && $2 == s { print $3, $4 }' "$data" |
          sort -n > "$file"
        style=$(awk -F'\t' -v p="$panel" -v s="$s" '$1 == p && $2 == s { print $5; exit }' "$data")
        plot+="${plot:+, }'$file' using 1:2 with linespoints ${style:-lw 2} pt 7 ps 0.6 title '$s'"
      done
      echo "plot $plot"
    done
    [ "$n" -gt 1 ] && echo "unset multiplot"
  } > "$dir/plot.gp"
  gnuplot "$dir/plot.gp"
  rm -rf "$dir"
}

# bench_readme_block NAME FILE: replaces the lines between
# "<!-- BEGIN generated by NAME -->" and "<!-- END generated by NAME -->" in
# README.md by the content of FILE (the markers stay).
bench_readme_block() {
  local name=$1 file=$2 readme="$top/README.md"
  if ! grep -qF "<!-- BEGIN generated by $name -->" "$readme"; then
    echo "README.md has no block generated by $name: left as it is" >&2
    return 0
  fi
  awk -v begin="<!-- BEGIN generated by $name -->" -v end="<!-- END generated by $name -->" \
    -v file="$file" '
    $0 == begin { print; while ((getline line < file) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip' "$readme" > "$readme.new"
  mv "$readme.new" "$readme"
  echo "README.md: the block generated by $name rewritten"
}
