#!/usr/bin/env bash
# A 650 MB ISO image recorded as one data track onto the simulated recorder three ways, beside
# copying the same bytes, on a warm page cache. Runs are interleaved because the machine is shared;
# best and median wall times and their ratios are printed, and for the recordings also the seconds
# the track and fixation took (the rest of a run is the process start: libraries, a fresh
# configuration root seeded, the blank disc made).
#   device      the recording side's road: CDriverDevice over the loaded burnerdrv (commands through
#               aspilink), the track on TrackWriteRun's writer thread, trackio, the writer driver cdrkern
#   output      the same road driven by the recorder output (CRecorderOutput) from a disc model:
#               the disc check, the track's source list, the track and the fixation as its steps
#   burnerdrv   bench/burnerdrv's record_bench: burnerdrv's recorder class driven directly
#   cp          cp of the image
#   cp+sync     cp of the image, then sync of the copy: as durable as the recorder's disc file,
#               which is synced when the track closes (a burnt disc is final)
# Beside the wall times, the median CPU seconds (user and system, all threads) of each; the load
# average before and after says how busy the shared machine was.
# The recorder writes 2352-byte raw sectors (780 MB) for the 2048-byte blocks, with EDC and ECC.
# The recordings use the installation's ring ("advanced"/"VxdBufSize", 2 MiB) unless RING-KIB
# names another.
# Usage: bench/recording/compare.sh [build-release] [work-folder (default /tmp/recording-bench)] [runs]
#        [RING-KIB]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/recording-bench}
runs=${3:-5}
ring=${4:-}
ours=$build/bin/recording_device_bench
peer=$build/bin/burnerdrv_record_bench
for b in "$ours" "$peer"; do
  [ -x "$b" ] || { echo "build it first: cmake --preset release && ninja -C $build recording_device_bench" >&2; exit 1; }
done
ours=$(realpath "$ours")
peer=$(realpath "$peer")
mkdir -p "$work"
cd "$work"

blocks=332800  # 650 MiB of 2048-byte blocks
if [ ! -f src.iso ] || [ "$(stat -c %s src.iso)" -ne $((blocks * 2048)) ]; then
  head -c $((blocks * 2048)) /dev/urandom > src.iso
fi
cat src.iso > /dev/null
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

declare -A times inner cpus
run() {  # name, command...
  local name=$1; shift
  local t0 t1 out user sys
  t0=$(date +%s.%N)
  out=$(/usr/bin/time -f "%U %S" -o time.txt "$@")
  t1=$(date +%s.%N)
  read -r user sys < time.txt
  times[$name]+="$(python3 -c "print(round($t1 - $t0, 3))") "
  inner[$name]+="${out:-0} "
  cpus[$name]+="$(python3 -c "print(round($user + $sys, 2))") "
}
fresh() { rm -rf home rec.disc rec.disc.sectors; mkdir home; }
for _ in $(seq "$runs"); do
  fresh; DISCFORGE_HOME=$work/home run device "$ours" src.iso rec.disc $ring
  fresh; DISCFORGE_HOME=$work/home run output "$ours" --output src.iso rec.disc $ring
  fresh; DISCFORGE_HOME=$work/home run burnerdrv "$peer" src.iso rec.disc $ring
  rm -f copy.iso; run cp cp src.iso copy.iso
  rm -f copy.iso; run cp_sync sh -c 'cp src.iso copy.iso && sync copy.iso'
done
python3 - "${times[device]}" "${times[output]}" "${times[burnerdrv]}" "${times[cp]}" "${times[cp_sync]}" \
  "${inner[device]}" "${inner[output]}" "${inner[burnerdrv]}" \
  "${cpus[device]}" "${cpus[output]}" "${cpus[burnerdrv]}" "${cpus[cp]}" "${cpus[cp_sync]}" <<'PY'
import statistics, sys
names = ["device", "output", "burnerdrv", "cp", "cp+sync"]
recordings = names[:3]
vals = [[float(x) for x in a.split()] for a in sys.argv[1:6]]
rec = {n: [float(x) for x in a.split()] for n, a in zip(recordings, sys.argv[6:9])}
cpu = {n: statistics.median(float(x) for x in a.split()) for n, a in zip(names, sys.argv[9:14])}
best = {n: min(v) for n, v in zip(names, vals)}
med = {n: statistics.median(v) for n, v in zip(names, vals)}
print(f"{'':12}{'best s':>8}{'median s':>10}{'cpu median s':>14}{'  recording best/median s':>26}")
for n in names:
    extra = f"{min(rec[n]):14.2f}{statistics.median(rec[n]):10.2f}" if n in rec else ""
    print(f"{n:12}{best[n]:8.2f}{med[n]:10.2f}{cpu[n]:14.2f}{extra}")
for ours in ["device", "output"]:
    for peer in ["burnerdrv", "cp", "cp+sync"]:
        print(f"{ours} / {peer}: best {best[ours] / best[peer]:.2f}x, median {med[ours] / med[peer]:.2f}x")
for ours in ["device", "output"]:
    print(f"{ours} recording only / cp+sync: best {min(rec[ours]) / best['cp+sync']:.2f}x, "
          f"median {statistics.median(rec[ours]) / med['cp+sync']:.2f}x")
PY
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
fresh; rm -rf home copy.iso time.txt
