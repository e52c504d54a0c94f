#!/usr/bin/env bash
# Reading a CD through the CD player from a simulated drive, beside reading the same bytes with
# outside programs, with a warm page cache:
#  audio: 74 minutes of sox-made audio as one track: cd_extract (into a WAV file) beside
#         `cat` of the BIN and `cd-read -m audio` of the same blocks;
#  data:  a 650 MB Mode 1 track (a genisoimage ISO): cd_extract beside `cat` of the ISO.
# The programs take turns so a load from elsewhere falls on all of them; cd_extract's figure is the
# read alone (it prints it; setting up the simulated drive is not counted). Best and median wall
# time with peak memory, then the ratios of ours to each peer. The track read is the disc record's
# length, which ends one block before the lead-out.
# Usage: bench/cdread/compare.sh [build-release] [work-folder (default /tmp/cdread-bench)] [runs (5)]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/cdread-bench}
runs=${3:-5}
bin=$build/bin/cd_extract
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build cd_extract" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work"
work=$(realpath "$work")
blocks=333000  # 74 minutes
[ -f "$work/audio.bin" ] || sox -D -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw "$work/audio.bin" \
  synth $((blocks / 75)) sine 300-3000 sine 500
printf 'FILE "audio.bin" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n' > "$work/audio.cue"
if [ ! -f "$work/data.iso" ]; then
  mkdir -p "$work/tree"
  head -c 680000000 /dev/urandom > "$work/tree/DATA.BIN"
  genisoimage -quiet -o "$work/data.iso" "$work/tree"
  rm -rf "$work/tree"
fi

source "$(dirname "$0")/../lib.sh"
extract() {  # extract KEY MODE SOURCE DISC OUT
  local home out
  home=$(mktemp -d "$work/home.XXXXXX")
  out=$(DISCFORGE_HOME=$home /usr/bin/time -f "%M" -o "$work/rss.txt" "$bin" "$2" "$3" "$4" "$5" 2>"$work/$1.log") ||
    { cat "$work/$1.log"; exit 1; }
  rm -rf "$home"
  bench_add "$1" "$out" "$(( $(cat "$work/rss.txt") > ${rss[$1]:-0} ? $(cat "$work/rss.txt") : ${rss[$1]:-0} ))"
}
for _ in $(seq "$runs"); do
  extract ours-audio audio "$work/audio.cue" "$work/audio.disc" "$work/out.wav"; rm -f "$work/out.wav"
  bench_run cat-audio sh -c 'cat "$1" > "$2"' sh "$work/audio.bin" "$work/out.raw"; rm -f "$work/out.raw"
  bench_run cd-read sh -c 'cd "$1" && cd-read --no-header -c audio.cue -m audio -s 0 -n "$2" -o out.raw' sh "$work" "$blocks"
  rm -f "$work/out.raw"
  extract ours-data data "$work/data.iso" "$work/data.disc" "$work/out.iso"; rm -f "$work/out.iso"
  bench_run cat-data sh -c 'cat "$1" > "$2"' sh "$work/data.iso" "$work/out.iso"; rm -f "$work/out.iso"
done
bench_report "ours-audio" "cat-audio cd-read"
bench_report "ours-data" "cat-data"
