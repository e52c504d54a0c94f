#!/usr/bin/env bash
# Two effects on a ten-minute 44.1 kHz stereo 16-bit file (sox), each from opening the file to the
# result saved in another file: waveedit_effect amplify (Amplify 200 % over every block, with the
# undo copy the command keeps) beside `sox in out vol 2`, and waveedit_effect mono (the format
# conversion from stereo to mono) beside `sox in out remix 1`. The programs take turns; each figure
# is the best and the median wall time with the peak resident memory, then the ratios of ours to
# the peer. "amp" and "mono" are the whole runs; "ampfx" and "monofx" the effect alone as the
# program measures it (without opening and saving).
# Usage: bench/waveedit/effects.sh [build-release] [work-folder (default /tmp/waveedit-fx-bench)] [runs (5)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/waveedit-fx-bench}
runs=${3:-5}
bin=$build/bin/waveedit_effect
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build waveedit_effect" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work/wd"
in=$work/in.wav
[ -f "$in" ] || sox -D -r 44100 -c 2 -b 16 -n "$in" synth 600 sine 200-2000 vol 0.4

source "$(dirname "$0")/../lib.sh"
for _ in $(seq "$runs"); do
  bench_run amp "$bin" amplify "$in" "$work/ours.wav" "$work/wd"
  bench_add ampfx "$(awk '/^effect/ {print $2}' "$work/amp.log")" "${rss[amp]}"
  bench_run soxvol sox -D "$in" "$work/sox.wav" vol 2
  bench_run mono "$bin" mono "$in" "$work/ours.wav" "$work/wd"
  bench_add monofx "$(awk '/^effect/ {print $2}' "$work/mono.log")" "${rss[mono]}"
  bench_run soxremix sox -D "$in" "$work/sox.wav" remix 1
done
rm -f "$work/ours.wav" "$work/sox.wav"
bench_report "amp ampfx" "soxvol"
bench_report "mono monofx" "soxremix"
