#!/usr/bin/env bash
# imagekit's JPEG codec against libjpeg-turbo on a 12-megapixel picture, in one process (same
# picture, same tables and sampling, output allocated the same way). Runs alternate, imagekit then
# libjpeg-turbo, for several rounds; prints best and median times and their ratios
# (imagekit / libjpeg-turbo).
# Usage: bench/imagekit/compare.sh [build-release] [rounds]
set -euo pipefail
build=${1:-build-release}
rounds=${2:-7}
bin=$build/bin/imagekit_bench
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build imagekit_bench" >&2; exit 1; }
/usr/bin/python3 - "$bin" "$rounds" <<'PY'
import json, statistics, subprocess, sys, tempfile
bin, rounds = sys.argv[1], int(sys.argv[2])
cases = [("Decode", 2, "decode 4:2:0 q85"), ("Decode", 1, "decode 4:4:4 q85"),
         ("Encode", 2, "encode 4:2:0 q50"), ("Encode", 1, "encode 4:4:4 q50")]
times = {}
def run(name):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([bin, f"--benchmark_filter=^{name}$", "--benchmark_min_time=0.5",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return json.load(open(out.name))["benchmarks"][0]["real_time"]
for _ in range(rounds):
    for what, arg, _label in cases:
        for lib in ("Imagekit", "Turbo"):
            name = f"BM_{what}{lib}/{arg}"
            times.setdefault(name, []).append(run(name))
print(f"{rounds} interleaved rounds; ms best / median")
for what, arg, label in cases:
    ik, tj = times[f"BM_{what}Imagekit/{arg}"], times[f"BM_{what}Turbo/{arg}"]
    print(f"{label:18s} imagekit {min(ik):6.1f} / {statistics.median(ik):6.1f}   "
          f"libjpeg-turbo {min(tj):6.1f} / {statistics.median(tj):6.1f}   "
          f"ratio {min(ik) / min(tj):4.2f} / {statistics.median(ik) / statistics.median(tj):4.2f}")
PY
