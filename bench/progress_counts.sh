#!/usr/bin/env bash
# What following long work costs, in instructions: each work of bench_progress
# (compact, copy, range) run alone under callgrind with and without a progress
# tracker, the two taken alternately, RUNS times each. Instruction counts do
# not depend on what else the machine runs, so they hold on a busy machine
# where processor times do not. Only the work itself is counted (not the
# start-up), from the generated events file in DIR (made once and reused).
#
#   bench/progress_counts.sh BENCH_PROGRESS DIR [EVENTS] [RUNS] [WORKS]
#                                    (default 1000000 events, 5 runs, the
#                                    works "compact copy range")
set -euo pipefail
bench="$1"
dir="$2"
events="${3:-1000000}"
runs="${4:-5}"
works="${5:-compact copy range}"
counts="$(mktemp -d)"
trap 'rm -rf "$counts"' EXIT
# Makes the database before anything is counted.
"$bench" "$dir" "$events" --only copy --mode without >/dev/null

count() {  # WORK MODE -> instructions of the work
    valgrind --tool=callgrind --toggle-collect='*measuredWork*' \
        --callgrind-out-file="$counts/out" "$bench" "$dir" "$events" --only "$1" --mode "$2" \
        >/dev/null 2>&1
    sed -n 's/^totals: //p' "$counts/out"
}

echo "$events events; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for work in $works; do
    : >"$counts/without"
    : >"$counts/with"
    for ((i = 0; i < runs; i++)); do
        # Alternately first.
        if ((i % 2 == 0)); then order="without with"; else order="with without"; fi
        for mode in $order; do
            count "$work" "$mode" >>"$counts/$mode"
        done
    done
    python3 - "$work" "$counts/without" "$counts/with" <<'PY'
import statistics, sys
work, bare, followed = sys.argv[1], *[list(map(int, open(p).read().split())) for p in sys.argv[2:]]
mb, mf = statistics.median(bare), statistics.median(followed)
print(f"{work:8} without {mb:>15,.0f} ({min(bare):,}-{max(bare):,})  "
      f"with {mf:>15,.0f} ({min(followed):,}-{max(followed):,})  {(mf - mb) / mb * 100:+.3f} %")
PY
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
