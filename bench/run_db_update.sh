#!/usr/bin/env bash
# Runs the update benchmark: builds the database once, then alternates the object model and the
# plain program RUNS times each on the same file and prints each run and the medians.
# Usage: bench/run_db_update.sh BUILD_DIR [RUNS]   (BUILD_DIR configured with -DGLEANWELL_BENCH=ON
# -DCMAKE_BUILD_TYPE=Release). GLEANWELL_BENCH_DIR chooses the folder of the database file
# (for example /dev/shm, to measure the work of the code rather than the disk's fsync).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run_db_update.sh BUILD_DIR [RUNS]}
runs=${2:-5}
work=$(mktemp -d "${GLEANWELL_BENCH_DIR:-${TMPDIR:-/tmp}}/gleanwell-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
db=$work/candidates.mdb
key=bench-key
schema=$(sed 's/@BINARY@/BLOB/' "$root/data/schema/host_tables.sql")
"$build/bin/db_update_plain" setup "$db" "$key" "$schema"
echo "database: $(du -m "$db" | cut -f1) MB, encrypted"
for i in $(seq 1 "$runs"); do
    "$build/bin/db_update_model" "$db" "$key" "$((2 * i))" | tee -a "$work/model"
    "$build/bin/db_update_plain" run "$db" "$key" "$((2 * i + 1))" | tee -a "$work/plain"
done
median() { grep -o " $2=[0-9.]*" "$1" | cut -d= -f2 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for side in model plain; do
    echo "median $side: seconds=$(median "$work/$side" seconds) rows_per_s=$(median "$work/$side" rows_per_s) cpu_seconds=$(median "$work/$side" cpu_seconds) peak_rss_mib=$(median "$work/$side" peak_rss_mib)"
done
awk -v m="$(median "$work/model" seconds)" -v p="$(median "$work/plain" seconds)" \
    'BEGIN {printf "time ratio model/plain: %.2f\n", m / p}'
awk -v m="$(median "$work/model" cpu_seconds)" -v p="$(median "$work/plain" cpu_seconds)" \
    'BEGIN {printf "cpu time ratio model/plain: %.2f\n", m / p}'
