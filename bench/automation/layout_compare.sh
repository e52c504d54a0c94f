#!/usr/bin/env bash
# AddItems2 of 10,000 files in 500 folders through the data view object across the session bus
# (layout_add), beside the Data Files view adding the same folder in process (dataview_add); runs
# interleaved (ours, view, ours, ...), each under a bus and configuration root of its own, then
# prints best and median seconds of the add and the ratios (goal: within 1.2x).
# Usage: bench/automation/layout_compare.sh [build-release] [runs (default 7)]
set -euo pipefail
build=${1:-build-release}
runs=${2:-7}
for b in layout_add dataview_add discforge; do
  [ -x "$build/bin/$b" ] || { echo "build it first: ninja -C $build layout_add dataview_add discforge" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(500):
    folder = os.path.join(root, f"group{d // 25:02d}", f"f{d:03d}")
    os.makedirs(folder, exist_ok=True)
    for f in range(20):
        with open(os.path.join(folder, f"file{f:02d}.dat"), "wb") as out:
            out.write(b"x" * (100 + f))
PY
export QT_QPA_PLATFORM=offscreen
ours() {
  local home=$work/home-ours-$1
  mkdir -p "$home"
  mkdir -p "$home/home/.local/share"
  HOME=$home/home XDG_DATA_HOME=$home/home/.local/share DISCFORGE_HOME=$home "$build/bin/discforge" /REGSERVER >/dev/null
  HOME=$home/home XDG_DATA_HOME=$home/home/.local/share DISCFORGE_HOME=$home dbus-run-session -- "$build/bin/layout_add" "$tree" | awk '/^add/ {print $2, $3}'
}
view() {
  local home=$work/home-view-$1
  mkdir -p "$home"
  DISCFORGE_HOME=$home "$build/bin/dataview_add" "$tree" | awk '/^add/ {print $2, $3}'
}
o="" v="" oi="" vi=""
for ((i = 0; i < runs; i++)); do
  read -r s n < <(ours "$i"); o+="$s "; oi=$n
  read -r s n < <(view "$i"); v+="$s "; vi=$n
done
python3 - "$o" "$v" "$oi" "$vi" <<'PY'
import statistics, sys
o, v = ([float(x) for x in a.split()] for a in sys.argv[1:3])
print(f"{len(o)} interleaved runs each (seconds of the add; items entered: ours {sys.argv[3]}, view {sys.argv[4]})")
print(f"{'':40}{'best':>10}{'median':>10}")
print(f"{'AddItems2 across the bus':40}{min(o):10.3f}{statistics.median(o):10.3f}")
print(f"{'Data Files view, in process':40}{min(v):10.3f}{statistics.median(v):10.3f}")
print(f"{'  ratio (goal <= 1.2)':40}{min(o)/min(v):10.2f}{statistics.median(o)/statistics.median(v):10.2f}")
PY
