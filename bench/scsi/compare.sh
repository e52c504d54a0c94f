#!/usr/bin/env bash
# A 650 MB data disc exported as BIN/CUE by discimg beside copying the same bytes, on a warm page
# cache. Runs are interleaved (ours, peer, ours, peer ...) because the machine is shared; best and
# median wall times are printed with ratios to the copies. The headline is iso->bin / cp iso.
#   iso->bin   discimg export-iso: the image straight to BIN/CUE, every sector's EDC and ECC computed
#   load+export  discimg load-iso then export: the same through a disc file (written twice)
#   export     discimg export of a disc loaded from the image (raw sectors, EDC and ECC in them)
#   cp         cp of the same bytes (the image for iso->bin, the disc's raw sectors for export)
#   cp+fsync   dd conv=fsync of the same bytes: as durable as discimg's output, which is synced
# Usage: bench/scsi/compare.sh [build-release] [work-folder (default /tmp/scsi-bench)] [runs]
set -euo pipefail
build=${1:-build-release}
work=${2:-/tmp/scsi-bench}
runs=${3:-5}
bin=$build/bin/discimg
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build discimg" >&2; exit 1; }
bin=$(realpath "$bin")
mkdir -p "$work/home"
export DISCFORGE_HOME=$work/home
cd "$work"

blocks=332800  # 650 MiB of 2048-byte blocks
if [ ! -f src.iso ] || [ "$(stat -c %s src.iso)" -ne $((blocks * 2048)) ]; then
  head -c $((blocks * 2048)) /dev/urandom > src.iso
fi
"$bin" load-iso d.disc src.iso > /dev/null
cat src.iso d.disc.sectors > /dev/null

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
  rm -f out3.bin; run iso_bin "$bin" export-iso src.iso out3.bin out3.cue
  rm -f copy.iso; run cp_iso cp src.iso copy.iso
  rm -f copy.iso; run cp_iso_fsync dd if=src.iso of=copy.iso bs=1M conv=fsync status=none
  rm -f out.bin copy.bin; run export "$bin" export d.disc out.bin out.cue
  rm -f copy.bin; run cp cp d.disc.sectors copy.bin
  rm -f copy.bin; run cp_fsync dd if=d.disc.sectors of=copy.bin bs=1M conv=fsync status=none
  rm -f e.disc e.disc.sectors out2.bin; run load_export sh -c '"$1" load-iso e.disc src.iso && "$1" export e.disc out2.bin out2.cue' sh "$bin"
done
cmp -s out.bin d.disc.sectors || { echo "export differs from the disc's sectors" >&2; exit 1; }
cmp -s out2.bin out.bin || { echo "load+export differs from export" >&2; exit 1; }
cmp -s out3.bin out.bin || { echo "iso->bin differs from export" >&2; exit 1; }
sed s/out3.bin/out.bin/ out3.cue | cmp -s - out.cue || { echo "iso->bin's sheet differs from export's" >&2; exit 1; }

python3 - "${times[iso_bin]}" "${times[cp_iso]}" "${times[cp_iso_fsync]}" "${times[load_export]}" "${times[export]}" "${times[cp]}" "${times[cp_fsync]}" <<'PY'
import statistics, sys
names = ["iso->bin", "cp iso", "cp iso+fsync", "load+export", "export", "cp", "cp+fsync"]
vals = [[float(x) for x in a.split()] for a in sys.argv[1:]]
best = {n: min(v) for n, v in zip(names, vals)}
med = {n: statistics.median(v) for n, v in zip(names, vals)}
print(f"{'':14}{'best s':>8}{'median s':>10}")
for n in names:
    print(f"{n:14}{best[n]:8.2f}{med[n]:10.2f}")
for ours, peer in [("iso->bin", "cp iso"), ("iso->bin", "cp iso+fsync"), ("load+export", "cp iso"), ("export", "cp"),
                   ("export", "cp+fsync")]:
    print(f"{ours} / {peer}: best {best[ours] / best[peer]:.2f}x, median {med[ours] / med[peer]:.2f}x")
PY
rm -f out.bin out2.bin out3.bin out3.cue copy.bin copy.iso e.disc e.disc.sectors
