#!/usr/bin/env bash
# A 650 MB ISO image recorded as one data track onto the simulated recorder (burnerdrv's recorder
# class, trackio, the test writer; the recorder makes raw sectors with EDC and ECC into its disc
# file) beside copying the same bytes, on a warm page cache. Runs are interleaved (ours, copy, ...)
# because the machine is shared; best and median wall times and their ratios are printed.
# Usage: bench/burnerdrv/compare.sh [build-release] [work-folder (default /tmp/burnerdrv-bench)] [runs]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/burnerdrv-bench}
runs=${3:-5}
bin=$build/bin/burnerdrv_record_bench
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build burnerdrv_record_bench" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work/home"
export DISCFORGE_HOME=$work/home
cd "$work"

blocks=332800  # 650 MiB of 2048-byte blocks
if [ ! -f src.iso ] || [ "$(stat -c %s src.iso)" -ne $((blocks * 2048)) ]; then
  head -c $((blocks * 2048)) /dev/urandom > src.iso
fi
cat src.iso > /dev/null

ours=() copies=()
for _ in $(seq "$runs"); do
  rm -f rec.disc rec.disc.sectors
  t0=$(date +%s.%N); "$bin" src.iso rec.disc > /dev/null; t1=$(date +%s.%N)
  ours+=("$(python3 -c "print($t1 - $t0)")")
  rm -f copy.iso
  t0=$(date +%s.%N); cp src.iso copy.iso; t1=$(date +%s.%N)
  copies+=("$(python3 -c "print($t1 - $t0)")")
done
python3 - "${ours[*]}" "${copies[*]}" <<'PY'
import statistics, sys
ours = [float(x) for x in sys.argv[1].split()]
cp = [float(x) for x in sys.argv[2].split()]
print(f"{'':10}{'best s':>8}{'median s':>10}")
print(f"{'record':10}{min(ours):8.2f}{statistics.median(ours):10.2f}")
print(f"{'cp':10}{min(cp):8.2f}{statistics.median(cp):10.2f}")
print(f"record / cp: best {min(ours) / min(cp):.2f}x, median {statistics.median(ours) / statistics.median(cp):.2f}x")
PY
rm -f rec.disc rec.disc.sectors copy.iso
