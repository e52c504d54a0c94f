#!/usr/bin/env bash
# The adder (dataview_add: the Data Files view entering a folder tree into a new layout) beside
# find -printf '%s\n' on the same tree: 100,000 files of 0-4 KB in 5,000 folders (250 groups of
# 20), with a warm page cache. The two take turns (ours, find, ours, find ...); each figure is
# the best and the median wall time of the runs, with the peak resident memory, and the ratio of
# ours to find. The goal is within 2x.
# Usage: bench/dataview/compare.sh [build-release] [work-folder (default /tmp/dataview-bench)] [runs (5)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/dataview-bench}
runs=${3:-5}
bin=$build/bin/dataview_add
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build dataview_add isogen" >&2; exit 1; }
bin=$(realpath "$bin")
tree=$work/tree
mkdir -p "$work/home"
export DISCFORGE_HOME=$work/home QT_QPA_PLATFORM=offscreen

if [ ! -f "$work/tree.done" ]; then
  rm -rf "$tree"
  /usr/bin/python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20261212)
for g in range(250):
    for d in range(20):
        folder = os.path.join(root, f"G{g:03d}", f"D{d:02d}")
        os.makedirs(folder)
        for f in range(20):
            with open(os.path.join(folder, f"F{f:02d}.DAT"), "wb") as fh:
                fh.write(b"x" * rng.randrange(0, 4097))
PY
  touch "$work/tree.done"
fi
find "$tree" -printf '%s\n' > /dev/null  # warm the cache

/usr/bin/python3 - "$bin" "$tree" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
bin, tree, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def run(argv):
    # Each program's own peak resident memory (KB), from its wait status.
    t = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed")
    return wall, usage.ru_maxrss, out
ours, add_only, peer = [], [], []
peak_ours = peak_peer = 0
for _ in range(runs):
    wall, rss, out = run([bin, tree])
    ours.append(wall); peak_ours = max(peak_ours, rss)
    add_only.append(float(out.split()[1])); items = int(out.split()[2])
    wall, rss, _ = run(["find", tree, "-printf", "%s\n"])
    peer.append(wall); peak_peer = max(peak_peer, rss)
def line(name, xs, peak=None):
    extra = f"  peak {peak // 1024} MB" if peak else ""
    print(f"{name:28s} best {min(xs):7.3f} s  median {statistics.median(xs):7.3f} s{extra}")
print(f"tree: {tree} ({items} items entered)")
line("dataview_add (process)", ours, peak_ours)
line("dataview_add (add only)", add_only)
line("find -printf '%s\\n'", peer, peak_peer)
print(f"ratio add only / find: best {min(add_only) / min(peer):.2f}x  median {statistics.median(add_only) / statistics.median(peer):.2f}x")
print(f"ratio process / find:  best {min(ours) / min(peer):.2f}x  median {statistics.median(ours) / statistics.median(peer):.2f}x")
PY
