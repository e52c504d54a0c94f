#!/usr/bin/env bash
# Cost per file of the Joliet generator end to end (isogen_image --joliet: layout, generation,
# image) as the tree grows: 10,000, 100,000 and 500,000 files of 1-4 KB, 100 to a folder and 100
# folders to a folder, with a warm page cache. Prints best wall and median processor microseconds
# per file and the peak memory per file; a flat column is what the design wants. Then, from the
# program's own split (best of the runs), the layout and generation per file, and the image write
# in nanoseconds per byte of the image beside the copy floor's (cat of every file into one file,
# per byte it writes): past a few gigabytes both are bound by the bytes they put in the page cache,
# and the image holds more of them (every file takes whole 2 KB blocks). A layout holds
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
printf "%9s %12s %12s %12s %12s %12s %12s\n" files wall-us/file cpu-us/file peak-B/file lay+gen-us write-ns/B copy-ns/B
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
    # "layout A s  generate B s  write C s ...": the program's own split of this run.
    read -r front write <<<"$(awk '$1 == "layout" {print $2 + $5, $8}' "$work/t$n.log")"
    bench_add "t$n.front" "$front" 0
    bench_add "t$n.write" "$write" 0
  done
  image=$(stat -c %s "$work/out.iso")
  rm -f "$work/out.iso"
  for _ in $(seq "$runs"); do
    bench_run "t$n.copy" sh -c 'find -H "$1" -type f -print0 | xargs -0 cat > "$2"' copy "$tree" "$work/copy.bin"
    copied=$(stat -c %s "$work/copy.bin")
    rm -f "$work/copy.bin"
  done
  read -r best _ <<<"$(bench_stat "t$n")"
  read -r front _ <<<"$(bench_stat "t$n.front")"
  read -r write _ <<<"$(bench_stat "t$n.write")"
  read -r copy _ <<<"$(bench_stat "t$n.copy")"
  awk -v n="$n" -v w="$best" -v c="$(bench_cpu "t$n")" -v k="${rss[t$n]}" -v f="$front" -v o="$write" -v i="$image" \
    -v p="$copy" -v b="$copied" \
    'BEGIN {printf "%9d %12.2f %12.2f %12.0f %12.2f %12.2f %12.2f\n", n, w * 1e6 / n, c * 1e6 / n, k * 1024 / n,
            f * 1e6 / n, o * 1e9 / i, p * 1e9 / b}'
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) after"
