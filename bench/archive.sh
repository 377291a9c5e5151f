#!/usr/bin/env bash
# Archiving at the speed of the disk: Copy Events, Delete Events and the
# compaction of the program (orvane-dbm, whole processes) side by side with
# what an operator could do instead (cp + sync, the sqlite3 shell doing the
# same steps, the shell's best direct route), on the files that
# bench/archive_files.sh makes.
#
#   bench/archive.sh FOLDER [RUNS] [SIZES]      e.g. bench/archive.sh /tmp/arch 5 "1m 5m"
#
# Every case runs its sides interleaved (A B C A B C ...), RUNS times (5 by
# default), each from the same starting state prepared outside the timing.
# Per side: the median time with min and max, the peak memory (max RSS of
# the process and its children, from /usr/bin/time) and the peak extra disk
# (the working folder's size, polled every 20 ms, above its size before the
# run). Raw lines go to FOLDER/archive-raw.txt, the table to standard output.
# The files stay in the page cache between runs (a machine with the RAM for
# them): the figures are of writing and syncing, not of cold reads.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# A relative build folder is taken from where the script was started.
build="$(realpath -m "${ORVANE_BUILD_DIR:-$root/build}")"
out="$(realpath -m "${1:?usage: archive.sh FOLDER [RUNS] [SIZES]}")"
runs="${2:-5}"
sizes="${3:-1m 5m}"
prog="$build/app/orvane-dbm"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"

"$root/bench/archive_files.sh" "$out/files" $([[ "$sizes" == *20m* ]] && echo --20m) >/dev/null
work="$out/work"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$build/tools/make-sample-dbs" --operators-empty operator.mdb
raw="$out/archive-raw.txt"
: >"$raw"

# measure SIZE CASE SIDE COMMAND: one timed run, one raw line. What the
# previous run left (dst.mdb) is removed first, outside the timing.
measure() {
    local size="$1" case="$2" side="$3" cmd="$4"
    local base peak now
    rm -f dst.mdb MDBNEW.MDB
    base=$(du -sb "$work" | cut -f1)
    peak=$base
    (
        while :; do
            du -sb "$work" 2>/dev/null | cut -f1
            sleep 0.02
        done
    ) >"$out/du.txt" &
    local poller=$!
    # The wall time from the shell's own clock (microseconds: /usr/bin/time
    # gives hundredths, too coarse for a month's copy); the peak memory from
    # /usr/bin/time, which both sides pay alike.
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$out/time.txt" bash -c "$cmd" >/dev/null 2>"$out/err.txt" ||
        { echo "FAILED: $case $side: $(cat "$out/err.txt")" >&2; }
    local end=$EPOCHREALTIME
    kill "$poller" 2>/dev/null || true
    wait "$poller" 2>/dev/null || true
    while read -r now; do
        [ -n "$now" ] && [ "$now" -gt "$peak" ] && peak=$now
    done <"$out/du.txt"
    read -r rss <"$out/time.txt"
    secs=$(python3 -c "print(f'{$end - $start:.4f}')")
    echo "$size $case $side $secs $rss $((peak - base))" >>"$raw"
}

# The shell's direct route: the schema, then the rows of the range and every
# other table through ATTACH, one transaction, journal off, then sync.
direct() {
    local src="$1" where="$2"
    echo "sqlite3 '$src' .schema | sqlite3 dst.mdb &&
          sqlite3 dst.mdb \"PRAGMA journal_mode = OFF; ATTACH '$src' AS s; BEGIN;
            INSERT INTO eventi SELECT * FROM s.eventi $where;
            INSERT INTO sensori SELECT * FROM s.sensori;
            INSERT INTO Periferiche SELECT * FROM s.Periferiche;
            INSERT INTO config SELECT * FROM s.config;
            INSERT INTO Ev42 SELECT * FROM s.Ev42; COMMIT;\" && sync"
}

# The program's own steps in the shell: copy, DELETE, compaction, copy out.
steps() {
    local src="$1" where="$2"
    echo "cp '$src' 00temp.mdb &&
          sqlite3 00temp.mdb \"DELETE FROM eventi WHERE NOT ($where); VACUUM;\" &&
          cp 00temp.mdb dst.mdb && rm 00temp.mdb && sync"
}

month_sql="dataevento >= '2019-03-01 00:00:00' AND dataevento <= '2019-03-31 00:00:00'"
year_sql="dataevento >= '2019-01-01 00:00:00' AND dataevento <= '2019-12-31 00:00:00'"

for size in $sizes; do
    src="$out/files/events-$size.mdb"
    cat "$src" >/dev/null  # in the page cache, for every side alike
    for ((r = 1; r <= runs; r++)); do
        echo "$size run $r" >&2
        # Copy Events of a month, of a year, of everything.
        measure "$size" copy-month program \
            "'$prog' copy-events '$src' dst.mdb --from 2019-03-01 --to 2019-03-31"
        measure "$size" copy-month cp+sync "cp '$src' dst.mdb && sync"
        measure "$size" copy-month shell-steps "$(steps "$src" "$month_sql")"
        measure "$size" copy-month shell-direct "$(direct "$src" "WHERE $month_sql")"
        measure "$size" copy-year program \
            "'$prog' copy-events '$src' dst.mdb --from 2019-01-01 --to 2019-12-31"
        measure "$size" copy-year cp+sync "cp '$src' dst.mdb && sync"
        measure "$size" copy-year shell-direct "$(direct "$src" "WHERE $year_sql")"
        measure "$size" copy-all program "'$prog' copy-events '$src' dst.mdb --all"
        measure "$size" copy-all cp+sync "cp '$src' dst.mdb && sync"
        rm -f dst.mdb

        # Delete Events (then the compaction), on a fresh copy each time.
        fresh="rm -f victim.mdb && cp '$src' victim.mdb && sync"
        eval "$fresh"
        measure "$size" delete-all program "'$prog' delete-events victim.mdb --all --yes"
        eval "$fresh"
        measure "$size" delete-all shell-delete+vacuum \
            "sqlite3 victim.mdb 'DELETE FROM eventi; VACUUM;' && sync"
        eval "$fresh"
        measure "$size" delete-month program \
            "'$prog' delete-events victim.mdb --from 2019-03-01 --to 2019-03-31 --yes"
        eval "$fresh"
        measure "$size" delete-month shell-vacuum-into+sync \
            "sqlite3 victim.mdb \"VACUUM INTO 'MDBNEW.MDB'\" && sync"
        eval "$fresh"
        measure "$size" delete-month shell-delete+vacuum \
            "sqlite3 victim.mdb \"DELETE FROM eventi WHERE $month_sql; VACUUM;\" && sync"

        # The compaction alone, and the disk's durable write speed.
        eval "$fresh"
        measure "$size" compact program "'$prog' compact victim.mdb"
        measure "$size" compact shell-vacuum-into+sync \
            "sqlite3 victim.mdb \"VACUUM INTO 'MDBNEW.MDB'\" && sync"
        measure "$size" compact dd-512MB-fsync \
            "dd if=/dev/zero of=dd.bin bs=1M count=512 conv=fsync status=none && rm dd.bin"
        rm -f victim.mdb
    done
    ls -l "$src" >&2
done

python3 - "$raw" "$out/files" <<'PY'
import collections, os, statistics, sys
rows = collections.defaultdict(list)
order = []
for line in open(sys.argv[1]):
    size, case, side, secs, rss, disk = line.split()
    key = (size, case, side)
    if key not in rows:
        order.append(key)
    rows[key].append((float(secs), int(rss), int(disk)))
def med(key):
    return statistics.median(t for t, _, _ in rows[key])
print("| events | case | side | median s (min-max) | x program | peak RSS MiB | peak extra disk MB |")
print("|---|---|---|---|---|---|---|")
for key in order:
    size, case, side = key
    times = [t for t, _, _ in rows[key]]
    prog = (size, case, "program")
    ratio = med(prog) / med(key) if prog in rows and med(key) > 0 else float("nan")
    extra = ""
    if side.startswith("dd-"):
        extra = f" ({512 / med(key):.0f} MB/s)"
    print(f"| {size} | {case} | {side}{extra} | {med(key):.3f} ({min(times):.3f}-{max(times):.3f}) "
          f"| {ratio:.2f} | {max(r for _, r, _ in rows[key]) / 1024:.0f} "
          f"| {max(d for _, _, d in rows[key]) / 1e6:.1f} |")
for size in sorted({k[0] for k in order}):
    f = os.path.join(sys.argv[2], f"events-{size}.mdb")
    print(f"\nevents-{size}.mdb: {os.path.getsize(f) / 1e6:.0f} MB", end="")
    key = (size, "compact", "program")
    if key in rows:
        print(f"; compaction by the program: {os.path.getsize(f) / 1e6 / med(key):.0f} MB/s", end="")
print()
PY
