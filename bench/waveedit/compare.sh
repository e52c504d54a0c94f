#!/usr/bin/env bash
# Saving a 600 MB WAV file (sox, 44.1 kHz stereo 16-bit) after ten blocks changed: waveedit_save
# (open with a work copy, change ten blocks, commit beside the source, sync, rename) beside `cp`
# of the same file, and beside `cp` followed by sync of the copy, since the commit syncs its file
# before renaming it into place. The programs take turns so a load from elsewhere falls on all of
# them; each figure is the best and the median wall time with the peak resident memory, then the
# ratios of ours to each peer. "save" is the Save alone as the program measures it (without
# starting, opening the file and registering the work copy).
# Usage: bench/waveedit/compare.sh [build-release] [work-folder (default /tmp/waveedit-bench)] [runs (5)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/waveedit-bench}
runs=${3:-5}
bin=$build/bin/waveedit_save
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build waveedit_save" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work/wd"
in=$work/in.wav
# 3401 s of 44.1 kHz stereo 16-bit: 600 MB of samples.
[ -f "$in" ] || sox -D -r 44100 -c 2 -b 16 -n "$in" synth 3401 sine 200-2000 vol 0.5
cp "$in" "$work/doc.wav"

source "$(dirname "$0")/../lib.sh"
for _ in $(seq "$runs"); do
  bench_run ours "$bin" "$work/doc.wav" "$work/wd"
  bench_add save "$(awk '/^save/ {print $2}' "$work/ours.log")" "${rss[ours]}"
  bench_run cp cp "$work/doc.wav" "$work/copy.wav"
  rm -f "$work/copy.wav"
  bench_run cpsync sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/doc.wav" "$work/copy.wav"
  rm -f "$work/copy.wav"
done
bench_report "ours save" "cp cpsync"
