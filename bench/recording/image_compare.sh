#!/usr/bin/env bash
# A layout of about 500 MB (a 480 MB data track and two 10 MB WAV files made by sox) written into
# a disc image by the image output, beside cat of the same source bytes into one file, on a warm
# page cache. The image is synced to disk before it replaces its name (a stopped or failed run
# never leaves a partial image), so cat followed by a sync of its file is timed too. Runs are
# interleaved because the machine is shared; best and median wall times and their ratios are printed.
# Usage: bench/recording/image_compare.sh [build-release] [work-folder (default /tmp/image-bench)] [runs]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=${1:-build-release}
work=${2:-/tmp/image-bench}
runs=${3:-5}
ours=$build/bin/image_output_bench
[ -x "$ours" ] || { echo "build it first: cmake --preset release && ninja -C $build image_output_bench" >&2; exit 1; }
ours=$(realpath "$ours")
mkdir -p "$work"
cd "$work"
blocks=245760  # 480 MiB of 2048-byte blocks
if [ ! -f data.iso ] || [ "$(stat -c %s data.iso)" -ne $((blocks * 2048)) ]; then
  head -c $((blocks * 2048)) /dev/urandom > data.iso
fi
for w in one two; do
  [ -f $w.wav ] || sox -n -r 44100 -b 16 -c 2 $w.wav synth 59 sine 440
done
cat data.iso one.wav two.wav > /dev/null

source "$here/../lib.sh"
for _ in $(seq "$runs"); do
  rm -f out.cif; bench_run image "$ours" out.cif data.iso one.wav two.wav
  rm -f copy.bin; bench_run cat sh -c 'cat data.iso one.wav two.wav > copy.bin'
  rm -f copy.bin; bench_run catsync sh -c 'cat data.iso one.wav two.wav > copy.bin && sync copy.bin'
done
rm -f out.cif copy.bin
bench_report "image" "cat catsync"
echo "goal: image within 1.2x"
