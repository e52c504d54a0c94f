#!/usr/bin/env bash
# Opening a one-hour 44.1 kHz stereo 16-bit WAV file (635 MB) until the overview is complete:
# waveedit_open (open with a work copy, build the overview at idle priority, which copies every
# block into the work copy) beside `cp` of the file. The programs take turns; best and median
# wall time, peak memory and the ratios. "open" is the time the program measures from its start
# to the last block in the work copy.
# Usage: bench/waveedit/open.sh [build-release] [work-folder (default /tmp/waveedit-bench)] [runs (5)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/waveedit-bench}
runs=${3:-5}
bin=$build/bin/waveedit_open
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build waveedit_open" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work/wd"
in=$work/hour.wav
[ -f "$in" ] || sox -D -r 44100 -c 2 -b 16 -n "$in" synth 3600 sine 200-2000 vol 0.5

source "$(dirname "$0")/../lib.sh"
for _ in $(seq "$runs"); do
  bench_run ours "$bin" "$in" "$work/wd"
  bench_add open "$(awk '/^open/ {print $2}' "$work/ours.log")" "${rss[ours]}"
  bench_run cp cp "$in" "$work/copy.wav"
  rm -f "$work/copy.wav"
done
bench_report "ours open" "cp"
