#!/usr/bin/env bash
# Runs automation_bench's pairs interleaved (ours, bare QtDBus, ours, ...) under a session bus of
# their own, then prints best and median wall times and the ratios (goal: within 2x).
# Usage: bench/automation/compare.sh [build-release] [runs (default 7)]
set -euo pipefail
build=${1:-build-release}
runs=${2:-7}
bin=$build/bin/automation_bench
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build automation_bench" >&2; exit 1; }
one() { dbus-run-session -- "$bin" --benchmark_filter="^$1/" --benchmark_format=csv 2>/dev/null | awk -F, -v n="\"$1/" 'index($1, n) == 1 {print $3}'; }
declare -A t
for ((i = 0; i < runs; i++)); do
  for b in Ours_InvokeRoundTrips Peer_BareRoundTrips Ours_Bytes16MB Peer_Bytes16MB; do t[$b]+="$(one $b) "; done
done
python3 - "${t[Ours_InvokeRoundTrips]}" "${t[Peer_BareRoundTrips]}" "${t[Ours_Bytes16MB]}" "${t[Peer_Bytes16MB]}" <<'PY'
import statistics, sys
o1, p1, o2, p2 = ([float(x) for x in a.split()] for a in sys.argv[1:5])
print(f"{len(o1)} interleaved runs each (ms of wall time)")
print(f"{'':44}{'best':>10}{'median':>10}")
for name, o, p in (("10,000 Invoke round trips", o1, p1), ("16 MB byte array out and back", o2, p2)):
    print(f"{name + ', ours':44}{min(o):10.1f}{statistics.median(o):10.1f}")
    print(f"{name + ', bare QtDBus':44}{min(p):10.1f}{statistics.median(p):10.1f}")
    print(f"{'  ratio (goal <= 2)':44}{min(o)/min(p):10.2f}{statistics.median(o)/statistics.median(p):10.2f}")
PY
