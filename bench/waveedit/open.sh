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

declare -A walls rss
run_one() {  # key, command...
  local key=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$work/$key.log" 2>&1 || { cat "$work/$key.log"; exit 1; }
  local wall kib
  read -r wall kib < "$work/time.txt"
  walls[$key]="${walls[$key]:-} $wall"
  rss[$key]=$(( kib > ${rss[$key]:-0} ? kib : ${rss[$key]:-0} ))
}
for _ in $(seq "$runs"); do
  run_one ours "$bin" "$in" "$work/wd"
  walls[open]="${walls[open]:-} $(awk '/^open/ {print $2}' "$work/ours.log")"
  rss[open]=${rss[ours]}
  run_one cp cp "$in" "$work/copy.wav"
  rm -f "$work/copy.wav"
done
stat_of() { tr ' ' '\n' <<<"${walls[$1]}" | grep . | sort -g | awk '{a[NR]=$1} END {printf "%s %s", a[1], a[int((NR+1)/2)]}'; }
printf "%-8s %8s %8s %10s\n" what best median peak-KiB
for k in ours open cp; do
  read -r best med <<<"$(stat_of $k)"
  printf "%-8s %8s %8s %10s\n" "$k" "$best" "$med" "${rss[$k]}"
done
read -r pb pm <<<"$(stat_of cp)"
for o in ours open; do
  read -r ob om <<<"$(stat_of $o)"
  awk -v ob="$ob" -v om="$om" -v pb="$pb" -v pm="$pm" -v o="$o" \
    'BEGIN {printf "%-4s / cp  best %.2f  median %.2f\n", o, (pb > 0 ? ob / pb : 0), (pm > 0 ? om / pm : 0)}'
done
