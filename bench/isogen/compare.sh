#!/usr/bin/env bash
# The ISO 9660 generator end to end (isogen_image: layout, generation, complete image) beside
# genisoimage, xorriso's mkisofs emulation and a plain copy of the same bytes (cat of every file
# into one file), on one tree of 10,000 files and about 500 MB with a warm page cache. Each is run
# several times; the best wall time and the peak resident memory are shown, with ratios. The Joliet
# generator (isogen_image --joliet) runs on the same tree beside genisoimage -J and xorriso -J.
# Usage: bench/isogen/compare.sh [build-release] [work-folder (default /tmp/isogen-bench)] [runs]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/isogen-bench}
runs=${3:-5}
bin=$build/bin/isogen_image
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build isogen_image isogen joliet" >&2; exit 1; }
bin=$(realpath "$bin")
tree=$work/tree
out=$work/out
mkdir -p "$out" "$work/home"

# The tree: 10 groups of 10 folders of 100 files; sizes drawn once (fixed seed), about 500 MB.
if [ ! -f "$work/tree.done" ]; then
  rm -rf "$tree"
  /usr/bin/python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20240229)
sizes = [int(rng.lognormvariate(9.6, 1.4)) for _ in range(10000)]
scale = 500_000_000 / sum(sizes)
sizes = [max(0, int(s * scale)) for s in sizes]
sizes[0], sizes[1], sizes[2] = 0, 2048, 2049
chunk = os.urandom(8 << 20)
i = 0
for g in range(10):
    for d in range(10):
        folder = os.path.join(root, f"G{g}", f"D{d:02d}")
        os.makedirs(folder)
        for f in range(100):
            n = sizes[i]; i += 1
            off = rng.randrange(len(chunk) - min(n, len(chunk)) + 1)
            with open(os.path.join(folder, f"F{f:04d}.DAT"), "wb") as fh:
                while n > 0:
                    part = chunk[off:off + min(n, len(chunk) - off)] or chunk[:min(n, len(chunk))]
                    fh.write(part); n -= len(part); off = 0
print(f"tree: {len(sizes)} files, {sum(sizes)} bytes")
PY
  touch "$work/tree.done"
fi

# Warm cache: read everything twice.
for _ in 1 2; do find "$tree" -type f -print0 | xargs -0 cat > /dev/null; done

declare -A best rss
measure() {  # name, output file, command...
  local name=$1 target=$2; shift 2
  local b=999999 m=0
  for _ in $(seq "$runs"); do
    rm -f "$target"
    sync "$out" 2>/dev/null || true
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$work/$name.log" 2>&1 || { cat "$work/$name.log"; exit 1; }
    read -r wall kib < "$work/time.txt"
    b=$(/usr/bin/python3 -c "print(min($b, $wall))")
    m=$(( kib > m ? kib : m ))
  done
  best[$name]=$b
  rss[$name]=$m
}

export DISCFORGE_HOME=$work/home
measure isogen "$out/isogen.iso" "$bin" "$tree" "$out/isogen.iso"
measure genisoimage "$out/genisoimage.iso" genisoimage -quiet -o "$out/genisoimage.iso" "$tree"
measure xorriso "$out/xorriso.iso" xorriso -as mkisofs -quiet -o "$out/xorriso.iso" "$tree"
measure copy "$out/copy.bin" sh -c 'find "$1" -type f -print0 | xargs -0 cat > "$2"' copy "$tree" "$out/copy.bin"
# The same tree with Joliet names: the joliet plug-in beside the peers' -J.
measure joliet "$out/joliet.iso" "$bin" "$tree" "$out/joliet.iso" --joliet
measure genisoimage_J "$out/genisoimage-J.iso" genisoimage -quiet -J -o "$out/genisoimage-J.iso" "$tree"
measure xorriso_J "$out/xorriso-J.iso" xorriso -as mkisofs -quiet -J -o "$out/xorriso-J.iso" "$tree"

isoinfo -d -i "$out/isogen.iso" | grep -E "Volume size" || true
isoinfo -d -i "$out/joliet.iso" | grep -E "Volume size|Joliet" || true
echo "isogen_image's own split (last run): $(tail -1 "$work/isogen.log")"
echo "isogen_image --joliet's own split (last run): $(tail -1 "$work/joliet.log")"
/usr/bin/python3 - <<PY
best = {k: v for k, v in [("isogen", ${best[isogen]}), ("genisoimage", ${best[genisoimage]}),
                          ("xorriso", ${best[xorriso]}), ("copy", ${best[copy]}), ("joliet", ${best[joliet]}),
                          ("genisoimage_J", ${best[genisoimage_J]}), ("xorriso_J", ${best[xorriso_J]})]}
rss = {k: v for k, v in [("isogen", ${rss[isogen]}), ("genisoimage", ${rss[genisoimage]}),
                         ("xorriso", ${rss[xorriso]}), ("copy", ${rss[copy]}), ("joliet", ${rss[joliet]}),
                         ("genisoimage_J", ${rss[genisoimage_J]}), ("xorriso_J", ${rss[xorriso_J]})]}
for ours, group in (("isogen", ["isogen", "genisoimage", "xorriso", "copy"]),
                    ("joliet", ["joliet", "genisoimage_J", "xorriso_J", "copy"])):
    for k in group:
        print(f"{k:14s} {best[k]:7.2f} s   peak {rss[k] / 1024:7.1f} MiB   {ours}/this {best[ours] / best[k]:5.2f}")
    print()
PY
