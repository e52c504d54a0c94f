#!/usr/bin/env bash
# A 650 MB ISO image recorded as one data track onto the simulated recorder (burnerdrv's recorder
# class, trackio, the writer driver cdrkern; the recorder makes raw sectors with EDC and ECC into its disc
# file and syncs them when the track closes) beside copying the same bytes, on a warm page cache.
# Runs are interleaved (ours, peers, ours ...) because the machine is shared; best and median wall
# times and their ratios are printed.
#   record        the installation's settings: a 2 MiB ring. After a pass that found the ring
#                 full trackio waits as long as the writer, at its measured rate, takes to free a
#                 write unit (at most that unit's recording time)
#   record ring   the same with a 256 MiB ring ("advanced"/"VxdBufSize")
#   cp            cp of the image
#   cp+fsync      dd conv=fsync of the image: as durable as the recorder's disc file
# Usage: bench/burnerdrv/compare.sh [build-release] [work-folder (default /tmp/burnerdrv-bench)] [runs]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/burnerdrv-bench}
runs=${3:-5}
bin=$build/bin/burnerdrv_record_bench
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build burnerdrv_record_bench" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work"
cd "$work"

blocks=332800  # 650 MiB of 2048-byte blocks
if [ ! -f src.iso ] || [ "$(stat -c %s src.iso)" -ne $((blocks * 2048)) ]; then
  head -c $((blocks * 2048)) /dev/urandom > src.iso
fi
cat src.iso > /dev/null

declare -A times
run() {  # name, command...
  local name=$1; shift
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null
  t1=$(date +%s.%N)
  times[$name]+="$(python3 -c "print(round($t1 - $t0, 3))") "
}
for _ in $(seq "$runs"); do
  rm -rf home rec.disc rec.disc.sectors; mkdir home
  DISCFORGE_HOME=$work/home run record "$bin" src.iso rec.disc
  rm -rf home rec.disc rec.disc.sectors; mkdir home
  DISCFORGE_HOME=$work/home run record_ring "$bin" src.iso rec.disc 262144
  rm -f copy.iso; run cp cp src.iso copy.iso
  rm -f copy.iso; run cp_fsync dd if=src.iso of=copy.iso bs=1M conv=fsync status=none
done
python3 - "${times[record]}" "${times[record_ring]}" "${times[cp]}" "${times[cp_fsync]}" <<'PY'
import statistics, sys
names = ["record", "record ring", "cp", "cp+fsync"]
vals = [[float(x) for x in a.split()] for a in sys.argv[1:]]
best = {n: min(v) for n, v in zip(names, vals)}
med = {n: statistics.median(v) for n, v in zip(names, vals)}
print(f"{'':14}{'best s':>8}{'median s':>10}")
for n in names:
    print(f"{n:14}{best[n]:8.2f}{med[n]:10.2f}")
for ours in ["record", "record ring"]:
    for peer in ["cp", "cp+fsync"]:
        print(f"{ours} / {peer}: best {best[ours] / best[peer]:.2f}x, median {med[ours] / med[peer]:.2f}x")
PY
rm -rf home rec.disc rec.disc.sectors copy.iso
