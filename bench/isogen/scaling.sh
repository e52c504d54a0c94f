#!/usr/bin/env bash
# Cost per file of the Joliet generator end to end (isogen_image --joliet: layout, generation,
# image) as the tree grows: 10,000, 100,000 and 500,000 files of 1-4 KB, 100 to a folder and 100
# folders to a folder, with a warm page cache. Prints best wall and median processor microseconds
# per file and the peak memory per file; a flat column is what the design wants. A layout holds
# about 8.8 million entries (past that, entries are left out with "the layout is full"); give
# "10000 100000 500000 1000000" as the sizes to go to a million. The 500,000-file tree takes about
# 1.3 GB in the work folder, and its image as much again (a million, twice that).
# Usage: bench/isogen/scaling.sh [build-release] [work-folder (default /tmp/isogen-scaling)] [runs (3)] [sizes]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/isogen-scaling}
runs=${3:-3}
sizes=${4:-10000 100000 500000}
bin=$build/bin/isogen_image
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build isogen_image isogen joliet" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work/home"
export DISCFORGE_HOME=$work/home
source "$(dirname "$0")/../lib.sh"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf "%9s %12s %12s %12s\n" files wall-us/file cpu-us/file peak-B/file
for n in $sizes; do
  tree=$work/t$n
  if [ ! -f "$tree.done" ]; then
    rm -rf "$tree"
    /usr/bin/python3 - "$n" "$tree" <<'PY'
import os, random, sys
n, root = int(sys.argv[1]), sys.argv[2]
rng = random.Random(n)
chunk = os.urandom(1 << 20)
for i in range(n):
    folder = os.path.join(root, f"G{i // 10000:03d}", f"D{i // 100 % 100:02d}")
    if i % 100 == 0:
        os.makedirs(folder)
    size = rng.randrange(1024, 4097)
    off = rng.randrange(len(chunk) - size)
    with open(os.path.join(folder, f"F{i % 100:04d}.DAT"), "wb") as fh:
        fh.write(chunk[off:off + size])
PY
    touch "$tree.done"
  fi
  find "$tree" -type f -exec cat {} + > /dev/null  # warm cache
  for _ in $(seq "$runs"); do
    rm -f "$work/out.iso"
    bench_run "t$n" "$bin" "$tree" "$work/out.iso" --joliet
  done
  rm -f "$work/out.iso"
  read -r best _ <<<"$(bench_stat "t$n")"
  awk -v n="$n" -v w="$best" -v c="$(bench_cpu "t$n")" -v k="${rss[t$n]}" \
    'BEGIN {printf "%9d %12.2f %12.2f %12.0f\n", n, w * 1e6 / n, c * 1e6 / n, k * 1024 / n}'
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after"
