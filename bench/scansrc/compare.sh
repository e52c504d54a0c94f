#!/usr/bin/env bash
# The scan-file work of scansrc's transfers beside outside tools on the same A4 colour scan at
# 300 dpi (2480 x 3508, 26 MB): the software rotation of a file transfer (rotate 90 degrees
# counterclockwise) beside ImageMagick's convert -rotate 270, and the strips of a memory transfer
# beside plain reads of the file in the same strips (20 passes each). Goals: rotation within 1.5x, memory within 1.3x.
# Usage: bench/scansrc/compare.sh [build-release] [rounds]
set -euo pipefail
build=${1:-build-release}
rounds=${2:-5}
bin=$build/bin/scansrc_bench
[ -x "$bin" ] || { echo "build it first: cmake --preset release && cmake --build $build --target scansrc_bench" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../lib.sh"
"$bin" make "$work/scan.bmp"
for _ in $(seq "$rounds"); do
  bench_run rotate "$bin" rotate "$work/scan.bmp" "$work/ours.bmp"
  bench_run convert convert "$work/scan.bmp" -rotate 270 "$work/peer.bmp"
  bench_run memory "$bin" memory "$work/scan.bmp" 20
  bench_run copy "$bin" copy "$work/scan.bmp" 20
  rm -f "$work/ours.bmp" "$work/peer.bmp"
done
bench_report "rotate" "convert"
bench_report "memory" "copy"
