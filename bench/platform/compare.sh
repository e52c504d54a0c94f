#!/usr/bin/env bash
# Runs sync_bench's two hand-overs interleaved (events, condition variable, events, ...) because
# the machine is shared, then prints the best and the median wall time of each and their ratios.
# Usage: bench/platform/compare.sh [build-release] [runs (default 9)]
set -euo pipefail
build=${1:-build-release}
runs=${2:-9}
bin=$build/bin/sync_bench
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build sync_bench" >&2; exit 1; }
ours=() peer=()
for ((i = 0; i < runs; i++)); do
  ours+=("$("$bin" --benchmark_filter='^Events/' --benchmark_format=csv 2>/dev/null | awk -F, '/^"Events/ {print $3}')")
  peer+=("$("$bin" --benchmark_filter='^ConditionVariable/' --benchmark_format=csv 2>/dev/null | awk -F, '/^"ConditionVariable/ {print $3}')")
done
python3 - "${ours[*]}" "${peer[*]}" <<'PY'
import statistics, sys
ours = [float(x) for x in sys.argv[1].split()]
peer = [float(x) for x in sys.argv[2].split()]
print(f"1,000,000 blocks, {len(ours)} interleaved runs each (ms of wall time)")
print(f"{'':22}{'best':>10}{'median':>10}")
print(f"{'two events':22}{min(ours):10.1f}{statistics.median(ours):10.1f}")
print(f"{'condition variable':22}{min(peer):10.1f}{statistics.median(peer):10.1f}")
print(f"{'ratio (goal <= 1.5)':22}{min(ours)/min(peer):10.2f}{statistics.median(ours)/statistics.median(peer):10.2f}")
PY
