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

declare -A walls rss
run_one() {  # key, output file, command...
  local key=$1 target=$2; shift 2
  rm -f "$target"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$work/$key.log" 2>&1 || { cat "$work/$key.log"; exit 1; }
  local wall kib
  read -r wall kib < "$work/time.txt"
  walls[$key]="${walls[$key]:-} $wall"
  rss[$key]=$(( kib > ${rss[$key]:-0} ? kib : ${rss[$key]:-0} ))
  rm -f "$target"
}
for _ in $(seq "$runs"); do
  run_one ours "$work/ours.wav" "$bin" "$in" "$work/ours.wav"
  run_one sox "$work/sox.wav" sox "$in" -r 44100 -c 2 -b 16 "$work/sox.wav"
  run_one copy "$work/copy.wav" cp "$work/reference.wav" "$work/copy.wav"
  # ours syncs its output before putting it in place: the copy again, with the same sync.
  run_one copysync "$work/copy.wav" sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/reference.wav" "$work/copy.wav"
done
stat_of() { tr ' ' '\n' <<<"${walls[$1]}" | grep . | sort -g | awk '{a[NR]=$1} END {printf "%s %s", a[1], a[int((NR+1)/2)]}'; }
printf "%-8s %8s %8s %10s\n" what best median peak-KiB
for k in ours sox copy copysync; do
  read -r best med <<<"$(stat_of $k)"
  printf "%-8s %8s %8s %10s\n" "$k" "$best" "$med" "${rss[$k]}"
done
read -r ob om <<<"$(stat_of ours)"
for k in sox copy copysync; do
  read -r pb pm <<<"$(stat_of $k)"
  awk -v ob="$ob" -v om="$om" -v pb="$pb" -v pm="$pm" -v k="$k" \
    'BEGIN {printf "ours / %-8s best %.2f  median %.2f\n", k, (pb > 0 ? ob / pb : 0), (pm > 0 ? om / pm : 0)}'
done
