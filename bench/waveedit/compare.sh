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
  run_one ours "$bin" "$work/doc.wav" "$work/wd"
  walls[save]="${walls[save]:-} $(awk '/^save/ {print $2}' "$work/ours.log")"
  rss[save]=${rss[ours]}
  run_one cp cp "$work/doc.wav" "$work/copy.wav"
  rm -f "$work/copy.wav"
  run_one cpsync sh -c 'cp "$1" "$2" && sync "$2"' sh "$work/doc.wav" "$work/copy.wav"
  rm -f "$work/copy.wav"
done
stat_of() { tr ' ' '\n' <<<"${walls[$1]}" | grep . | sort -g | awk '{a[NR]=$1} END {printf "%s %s", a[1], a[int((NR+1)/2)]}'; }
printf "%-8s %8s %8s %10s\n" what best median peak-KiB
for k in ours save cp cpsync; do
  read -r best med <<<"$(stat_of $k)"
  printf "%-8s %8s %8s %10s\n" "$k" "$best" "$med" "${rss[$k]}"
done
for o in ours save; do
  read -r ob om <<<"$(stat_of $o)"
  for k in cp cpsync; do
    read -r pb pm <<<"$(stat_of $k)"
    awk -v ob="$ob" -v om="$om" -v pb="$pb" -v pm="$pm" -v k="$k" -v o="$o" \
      'BEGIN {printf "%-4s / %-8s best %.2f  median %.2f\n", o, k, (pb > 0 ? ob / pb : 0), (pm > 0 ? om / pm : 0)}'
  done
done
