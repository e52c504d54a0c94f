#!/usr/bin/env bash
# The layout database beside SQLite doing the same work in memory (database_compare): 100,000 files
# in 5,000 folders added (SQLite: one transaction, a table of (parent, name, size, time) with a
# unique index on (parent, name)), then every file walked in file order (SQLite: the ordered query
# over that index). The two take turns; best and median seconds of each phase as the programs time
# them (wall, and processor seconds, steadier on a busy machine), the peak memory of the whole
# process, and the ratios of ours to SQLite (goals: 0.5x for each phase).
# Usage: bench/database/compare.sh [build-release] [runs (default 9)]
set -euo pipefail
build=${1:-build-release}
runs=${2:-9}
bin=$build/bin/database_compare
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build database_compare" >&2; exit 1; }
bin=$(realpath "$bin")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

source "$(dirname "$0")/../lib.sh"
for _ in $(seq "$runs"); do
  for side in ours sqlite; do
    bench_run "$side" "$bin" "$side"
    for phase in add order add_cpu order_cpu; do
      bench_add "$side.$phase" "$(awk -v p="$phase" '$1 == p {print $2}' "$work/$side.log")" "${rss[$side]}"
    done
  done
done
bench_table ours.add sqlite.add ours.order sqlite.order ours.add_cpu sqlite.add_cpu ours.order_cpu sqlite.order_cpu ours sqlite
for phase in add order add_cpu order_cpu; do bench_ratio "ours.$phase" "sqlite.$phase"; done
bench_ratio ours sqlite
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after"
