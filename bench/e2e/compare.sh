#!/usr/bin/env bash
# The data disc scenario on a generated 650 MB tree: discforge adding it in the Data Files view,
# "Create Disc image from Layout", "Create CD from Disc image" onto the simulated recorder and the
# disc exported as BIN/CUE (datadisc_run + discimg export), beside genisoimage writing the same tree
# (Joliet) plus a plain cp of its image, the closest a peer comes. Runs interleaved, each of ours
# on a configuration root of its own; prints best and median seconds, peak memory and the ratios,
# and the phases of our best run.
# Usage: bench/e2e/compare.sh [build-release] [runs (default 3)] [megabytes (default 650)]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-release}
runs=${2:-3}
megabytes=${3:-650}
for b in datadisc_run discimg discforge; do
  [ -x "$build/bin/$b" ] || { echo "build it first: cmake --build $build --target datadisc_run" >&2; exit 1; }
done
command -v genisoimage >/dev/null || { echo "genisoimage is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/../lib.sh"
tree=$work/tree
# Nested folders of files from 1 byte to 16 MB (a few large, many small), an empty file and folder.
/usr/bin/python3 - "$tree" "$megabytes" <<'PY'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) * 1000 * 1000  # a 74-minute disc holds 650 MiB, overhead included
rng = random.Random(650)
os.makedirs(os.path.join(root, "empty folder"))
open(os.path.join(root, "empty.dat"), "wb").close()
chunk = bytes(rng.getrandbits(8) for _ in range(1 << 16))
n = 0
while total > 0:
    size = min(total, rng.choice([2049, 30000, 200000, 1 << 20, 16 << 20]))
    folder = os.path.join(root, f"d{n % 7}", f"e{n % 23}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{n:05d}.bin"), "wb") as out:
        left = size
        while left:
            out.write(chunk[: min(left, len(chunk))])
            left -= min(left, len(chunk))
    total -= size
    n += 1
print(f"tree: {n} files, {sys.argv[2]} MB", file=sys.stderr)
PY
sync
export QT_QPA_PLATFORM=offscreen
ours() {
  set -euo pipefail
  local home=$work/home-$1
  mkdir -p "$home"
  DISCFORGE_HOME=$home "$build/bin/datadisc_run" "$tree" "$home/layout.cif" > "$work/phases.txt"
  local disc
  disc=$(awk '/^disc / {print $2}' "$work/phases.txt")
  local t0 t1
  t0=$(date +%s.%N)
  "$build/bin/discimg" export "$disc" "$home/disc.bin" "$home/disc.cue"
  t1=$(date +%s.%N)
  cat "$work/phases.txt" >&2
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "export %.3f\n", b - a}' >&2
  rm -rf "$home"
}
peer() {
  set -euo pipefail
  genisoimage -quiet -J -o "$work/peer.iso" "$tree"
  cp "$work/peer.iso" "$work/peer-copy.iso"
  rm -f "$work/peer.iso" "$work/peer-copy.iso"
}
export -f ours peer
export work build tree
for ((i = 0; i < runs; i++)); do
  bench_run ours bash -c "ours $i"
  sed 's/^/  ours: /' "$work/ours.log"
  bench_run peer bash -c peer
done
bench_report "ours" "peer"
