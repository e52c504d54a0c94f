#!/bin/sh
# Base decoded from 100 image packs: photocd_decode against `convert x.pcd[3] ppm:-` for each pack,
# interleaved (ours, peer, ...) five rounds; prints each run and the best and median of both.
# Usage: bench/photocd/compare.sh [build-release]
set -eu
build=${1:-build-release}
bin=$build/bin/photocd_decode
[ -x "$bin" ] || { echo "build $bin first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in 0 1 2 3; do
  convert -size 768x512 "plasma:fractal" -seed $i "$work/s$i.ppm" 2>/dev/null ||
    convert -size 768x512 gradient:red-blue "$work/s$i.ppm"
  convert "$work/s$i.ppm" "$work/s$i.pcd"
done
n=0
while [ $n -lt 100 ]; do cp "$work/s$((n % 4)).pcd" "$work/p$n.pcd"; n=$((n + 1)); done
now() { date +%s.%N; }
ours=""; peer=""
for round in 1 2 3 4 5; do
  t0=$(now); "$bin" "$work"/p*.pcd; t1=$(now)
  for f in "$work"/p*.pcd; do convert "$f[3]" ppm:- > /dev/null; done; t2=$(now)
  a=$(echo "$t1 - $t0" | bc); b=$(echo "$t2 - $t1" | bc)
  echo "round $round: photocd_decode ${a}s, convert ${b}s"
  ours="$ours $a"; peer="$peer $b"
done
stats() { echo $1 | tr ' ' '\n' | sort -n | awk '{v[NR]=$1} END {printf "best %.3fs median %.3fs\n", v[1], v[int((NR+1)/2)]}'; }
echo "photocd_decode: $(stats "$ours")"
echo "convert:        $(stats "$peer")"
