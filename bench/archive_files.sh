#!/usr/bin/env bash
# Makes the events files of the archiving benchmark (bench/archive.sh) in
# FOLDER: events-1m.mdb and events-5m.mdb (and events-20m.mdb with --20m),
# events spread over ten years, ids in date order, an index on dataevento,
# rows about 120 bytes wide as the real system writes them (about 600 MB for
# 5 million). Reused when present.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# A relative build folder is taken from where the script was started.
build="$(realpath -m "${ORVANE_BUILD_DIR:-$root/build}")"
out="$(realpath -m "${1:?usage: archive_files.sh FOLDER [--20m]}")"
mkdir -p "$out"
counts=(1000000 5000000)
[ "${2:-}" = "--20m" ] && counts+=(20000000)
for n in "${counts[@]}"; do
    file="$out/events-$((n / 1000000))m.mdb"
    [ -f "$file" ] && continue
    "$build/tools/make-sample-dbs" --events "$n" --days 3652 --first 2015-01-01 "$file.tmp"
    # The generator writes short descriptions; the system's own carry the zone
    # and the device, which makes a row about 120 bytes.
    sqlite3 "$file.tmp" "UPDATE eventi SET descrizione = descrizione || ' - zona ' || (id % 48) ||
        ', ' || substr('ingresso principale corridoio nord magazzino uffici scala est', 1 + id % 23, 36) ||
        ', disp. ' || printf('%06d', id % 99991); VACUUM;"
    mv "$file.tmp" "$file"
done
ls -l "$out"/events-*.mdb
