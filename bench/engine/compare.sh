#!/usr/bin/env bash
# Converting a 10-minute 22050 Hz 16-bit mono WAV file to CD quality: wave_convert (the engine's
# converter) beside `sox in.wav -r 44100 -c 2 -b 16 out.wav` and beside a plain copy of the
# output's bytes (cp of a converted file, and the same followed by sync, since ours syncs its
# output before renaming it into place), with a warm page cache. The programs take turns so a
# load from elsewhere falls on all of them; each figure is the best and the median wall time with
# the peak resident memory, then the ratios of ours to each peer.
# Usage: bench/engine/compare.sh [build-release] [work-folder (default /tmp/wave-bench)] [runs (5)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/wave-bench}
runs=${3:-5}
bin=$build/bin/wave_convert
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build wave_convert" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work"
in=$work/in.wav
[ -f "$in" ] || sox -D -r 22050 -c 1 -n -b 16 "$in" synth 600 sine 300-3000 vol 0.8
"$bin" "$in" "$work/reference.wav"

source "$(dirname "$0")/../lib.sh"
for _ in $(seq "$runs"); do
  rm -f "$work/ours.wav"; bench_run ours "$bin" "$in" "$work/ours.wav"; rm -f "$work/ours.wav"
  rm -f "$work/sox.wav"; bench_run sox sox "$in" -r 44100 -c 2 -b 16 "$work/sox.wav"; rm -f "$work/sox.wav"
  rm -f "$work/copy.wav"; bench_run copy cp "$work/reference.wav" "$work/copy.wav"; rm -f "$work/copy.wav"
  # ours syncs its output before putting it in place: the copy again, with the same sync.
  bench_run copysync sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/reference.wav" "$work/copy.wav"; rm -f "$work/copy.wav"
done
bench_report "ours" "sox copy copysync"
