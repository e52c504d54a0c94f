#!/usr/bin/env bash
# A data disc (a genisoimage ISO of 650 MB by default) copied CD to CD as discdup has discforge
# do it, over the simulated drives: disc_copy_bench "direct" (the recorder reads the source drive
# while it writes) and "disk" (the track first copied into a temporary file), beside `cp` of the
# source's disc file (its raw 2352-byte sectors, source.disc.sectors) and `dd bs=1M` of the ISO
# (the track's 2048-byte blocks), with a warm page cache, and `cp` followed by `sync` of the copy
# (cpsync): ours syncs the recorder's disc file before its description is replaced, so the time
# the disk takes to take the bytes is part of every copy. The programs take turns so a load
# from elsewhere falls on all of them; disc_copy_bench's figure is DuplicateDisc alone (it prints
# it; starting discforge and the drives is not counted). Best and median wall time with peak
# memory, then the ratios of ours to each peer (goal: within 1.5x of cp).
# Usage: bench/discdup/compare.sh [build-release] [work-folder (default /tmp/discdup-bench)] [runs (3)] [MB (650)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/discdup-bench}
runs=${3:-3}
megabytes=${4:-650}
bin=$build/bin/disc_copy_bench
[ -x "$bin" ] && [ -x "$build/bin/discimg" ] ||
  { echo "build it first: cmake --preset release && ninja -C $build disc_copy_bench discimg" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work"
work=$(realpath "$work")
if [ ! -f "$work/source.disc" ] || [ "$(cat "$work/size" 2>/dev/null)" != "$megabytes" ]; then
  rm -rf "$work/tree" && mkdir -p "$work/tree"
  head -c $((megabytes * 1000000)) /dev/urandom > "$work/tree/DATA.BIN"
  genisoimage -quiet -V BENCH -o "$work/source.iso" "$work/tree"
  rm -rf "$work/tree"
  # The disc file the simulated CD-ROM drive reads, made by the project's own loader.
  "$build/bin/discimg" load-iso "$work/source.disc" "$work/source.iso" > /dev/null
  echo "$megabytes" > "$work/size"
fi

source "$(dirname "$0")/../lib.sh"
copy() {  # copy KEY MODE
  local home out
  home=$(mktemp -d "$work/home.XXXXXX")
  out=$(DISCFORGE_HOME=$home /usr/bin/time -f "%M" -o "$work/rss.txt" "$bin" "$2" "$work/source.disc" 2>"$work/$1.log") ||
    { cat "$work/$1.log"; exit 1; }
  rm -rf "$home"
  bench_add "$1" "$out" "$(( $(cat "$work/rss.txt") > ${rss[$1]:-0} ? $(cat "$work/rss.txt") : ${rss[$1]:-0} ))"
}
for _ in $(seq "$runs"); do
  copy ours-direct direct
  copy ours-disk disk
  bench_run cp cp "$work/source.disc.sectors" "$work/copy.sectors"; rm -f "$work/copy.sectors"
  bench_run cpsync sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/source.disc.sectors" "$work/copy.sectors"
  rm -f "$work/copy.sectors"
  bench_run dd dd if="$work/source.iso" of="$work/copy.iso" bs=1M status=none; rm -f "$work/copy.iso"
done
bench_report "ours-direct ours-disk" "cp cpsync dd"
