#!/usr/bin/env bash
# Converting a 650 MB Video CD MPEG stream (ffmpeg's ntsc-vcd target, one minute repeated: the
# packs stay whole) into Form 2 sectors with vcd_convert, beside `cp` of the same file (a copy
# inside the kernel), `cp` then `sync` of the copy, and `dd bs=64K conv=fsync` (through user
# space and synced at the end), with a warm page cache. The programs take turns; best and median
# wall time with peak memory, then the ratios of ours to each peer (the goal: within 1.3 x of cp
# then sync).
# Then the whole Video CD creation of the same stream as one track: vcd_create_bench (vcdforge's
# builder into discforge in process, offscreen, written as a .cif image; its own seconds from the
# builder's start, so without the program's start) beside `vcdimager -t vcd2` making a BIN/CUE
# image. Skipped when vcd_create_bench (GUI builds) or vcdimager is missing.
# Usage: bench/vcdforge/compare.sh [build-release] [work-folder (default /tmp/vcdforge-bench)] [runs (5)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/vcdforge-bench}
runs=${3:-5}
bin=$build/bin/vcd_convert
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build vcd_convert" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work"
work=$(realpath "$work")
if [ ! -f "$work/movie.mpg" ]; then
  ffmpeg -v error -f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i sine=frequency=440:sample_rate=44100 \
    -t 60 -target ntsc-vcd -y "$work/minute.mpg"
  : > "$work/movie.mpg"
  while [ "$(stat -c %s "$work/movie.mpg")" -lt 681574400 ]; do cat "$work/minute.mpg" >> "$work/movie.mpg"; done
  rm -f "$work/minute.mpg"
fi
cat "$work/movie.mpg" > /dev/null
# Other work on the machine moves these figures a lot: say how busy it was.
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

source "$(dirname "$0")/../lib.sh"
for _ in $(seq "$runs"); do
  bench_run ours "$bin" "$work/movie.mpg" "$work/out.dat"; rm -f "$work/out.dat"
  bench_run cp cp "$work/movie.mpg" "$work/out.mpg"; rm -f "$work/out.mpg"
  bench_run cp_sync sh -c 'cp "$1" "$2" && sync "$2"' cp_sync "$work/movie.mpg" "$work/out.mpg"; rm -f "$work/out.mpg"
  bench_run dd dd if="$work/movie.mpg" of="$work/out.mpg" bs=64K conv=fsync status=none; rm -f "$work/out.mpg"
done
bench_report "ours" "cp cp_sync dd"

create=$build/bin/vcd_create_bench
if [ -x "$create" ] && command -v vcdimager > /dev/null; then
  create=$(realpath "$create")
  unset walls rss cpus
  declare -A walls rss cpus
  for _ in $(seq "$runs"); do
    QT_QPA_PLATFORM=offscreen VCD_BENCH_MPEG="$work/movie.mpg" VCD_BENCH_IMAGE="$work/create/videocd.cif" \
      bench_run create_run "$create" --gtest_brief=1
    read -r _ s < <(grep '^seconds ' "$work/create_run.log")
    bench_add create "$s" "${rss[create_run]}"
    rm -rf "$work/create"
    bench_run vcdimager vcdimager -t vcd2 -c "$work/vcd.cue" -b "$work/vcd.bin" "$work/movie.mpg"
    rm -f "$work/vcd.cue" "$work/vcd.bin"
  done
  echo
  echo "whole creation (create: builder to image, create_run: the whole program)"
  bench_report "create create_run" "vcdimager"
fi
