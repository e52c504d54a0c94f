#!/usr/bin/env bash
# The ISO 9660 generator end to end (isogen_image: layout, generation, complete image) beside
# genisoimage, xorriso's mkisofs emulation and a plain copy of the same bytes (cat of every file
# into one file), with a warm page cache; the Joliet generator (isogen_image --joliet) beside
# genisoimage -J and xorriso -J. Three trees:
#   many    100,000 files of 1-4 KB in 1,000 folders
#   mixed   10,000 files, about 500 MB, sizes drawn from a log-normal law
#   large   20 files of 200 MB
# The programs take turns (ours, the peers, ours again...) so that a load from elsewhere falls on
# all of them; each figure is the best and the median wall time of the runs, with the peak
# resident memory, and the ratios of ours to each peer.
# Usage: bench/isogen/compare.sh [build-release] [work-folder (default /tmp/isogen-bench)] [runs (5)] [trees (many mixed large)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/isogen-bench}
runs=${3:-5}
trees=${4:-many mixed large}
bin=$build/bin/isogen_image
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build isogen_image isogen joliet" >&2; exit 1; }
bin=$(realpath "$bin")
out=$work/out
mkdir -p "$out" "$work/home"
export DISCFORGE_HOME=$work/home

make_tree() {  # name
  local tree=$work/$1
  [ -f "$tree.done" ] && return
  rm -rf "$tree"
  /usr/bin/python3 - "$1" "$tree" <<'PY'
import os, random, sys
kind, root = sys.argv[1], sys.argv[2]
chunk = os.urandom(8 << 20)
def write(path, n, rng):
    off = rng.randrange(len(chunk) - min(n, len(chunk)) + 1)
    with open(path, "wb") as fh:
        while n > 0:
            part = chunk[off:off + min(n, len(chunk) - off)] or chunk[:min(n, len(chunk))]
            fh.write(part); n -= len(part); off = 0
if kind == "many":
    rng = random.Random(20240301)
    for d in range(1000):
        folder = os.path.join(root, f"G{d // 100:02d}", f"D{d % 100:02d}")
        os.makedirs(folder)
        for f in range(100):
            write(os.path.join(folder, f"F{f:04d}.DAT"), rng.randrange(1024, 4097), rng)
elif kind == "mixed":
    rng = random.Random(20240229)
    sizes = [int(rng.lognormvariate(9.6, 1.4)) for _ in range(10000)]
    scale = 500_000_000 / sum(sizes)
    sizes = [max(0, int(s * scale)) for s in sizes]
    sizes[0], sizes[1], sizes[2] = 0, 2048, 2049
    i = 0
    for g in range(10):
        for d in range(10):
            folder = os.path.join(root, f"G{g}", f"D{d:02d}")
            os.makedirs(folder)
            for f in range(100):
                write(os.path.join(folder, f"F{f:04d}.DAT"), sizes[i], rng); i += 1
else:
    rng = random.Random(20240302)
    os.makedirs(root)
    for f in range(20):
        write(os.path.join(root, f"F{f:04d}.DAT"), 200_000_000, rng)
PY
  touch "$tree.done"
}

declare -A walls rss
run_one() {  # key, output file, command...
  local key=$1 target=$2; shift 2
  rm -f "$target"
  sync "$out" 2>/dev/null || true
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$work/$key.log" 2>&1 || { cat "$work/$key.log"; exit 1; }
  local wall kib
  read -r wall kib < "$work/time.txt"
  walls[$key]="${walls[$key]:-} $wall"
  rss[$key]=$(( kib > ${rss[$key]:-0} ? kib : ${rss[$key]:-0} ))
  rm -f "$target"
}

for t in $trees; do
  make_tree "$t"
  tree=$work/$t
  echo "== $t: $(find "$tree" -type f | wc -l) files, $(du -sm "$tree" | cut -f1) MB; load average $(cut -d' ' -f1-3 /proc/loadavg)"
  for _ in 1 2; do find "$tree" -type f -print0 | xargs -0 cat > /dev/null; done
  for _ in $(seq "$runs"); do
    run_one "$t.isogen" "$out/isogen.iso" "$bin" "$tree" "$out/isogen.iso"
    run_one "$t.genisoimage" "$out/genisoimage.iso" genisoimage -quiet -o "$out/genisoimage.iso" "$tree"
    run_one "$t.xorriso" "$out/xorriso.iso" xorriso -as mkisofs -quiet -o "$out/xorriso.iso" "$tree"
    run_one "$t.copy" "$out/copy.bin" sh -c 'find "$1" -type f -print0 | xargs -0 cat > "$2"' copy "$tree" "$out/copy.bin"
    run_one "$t.joliet" "$out/joliet.iso" "$bin" "$tree" "$out/joliet.iso" --joliet
    run_one "$t.genisoimage_J" "$out/genisoimage-J.iso" genisoimage -quiet -J -o "$out/genisoimage-J.iso" "$tree"
    run_one "$t.xorriso_J" "$out/xorriso-J.iso" xorriso -as mkisofs -quiet -J -o "$out/xorriso-J.iso" "$tree"
  done
  echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "isogen_image's own split (last run): $(tail -1 "$work/$t.isogen.log")"
  echo "isogen_image --joliet's own split (last run): $(tail -1 "$work/$t.joliet.log")"
  {
    for k in isogen genisoimage xorriso copy joliet genisoimage_J xorriso_J; do
      echo "$k ${rss[$t.$k]}${walls[$t.$k]}"
    done
  } | /usr/bin/python3 -c '
import statistics, sys
rows = {}
for line in sys.stdin:
    name, kib, *w = line.split()
    w = [float(x) for x in w]
    rows[name] = (min(w), statistics.median(w), int(kib))
for ours, group in (("isogen", ["isogen", "genisoimage", "xorriso", "copy"]),
                    ("joliet", ["joliet", "genisoimage_J", "xorriso_J", "copy"])):
    b0, m0, _ = rows[ours]
    for k in group:
        b, m, kib = rows[k]
        print(f"{k:14s} best {b:7.2f} s  median {m:7.2f} s  peak {kib / 1024:7.1f} MiB   {ours}/this best {b0 / b:5.2f}  median {m0 / m:5.2f}")
    print()
'
done
