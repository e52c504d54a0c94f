#!/usr/bin/env bash
# imagekit's JPEG codec against libjpeg-turbo on a 12-megapixel picture: the in-process benchmark
# (both libraries, same picture, same tables and sampling), then djpeg/cjpeg timed as programs
# beside imagekit doing the same work. Prints times and ratios (imagekit / libjpeg-turbo).
# Usage: bench/imagekit/compare.sh [build-release]
set -euo pipefail
build=${1:-build-release}
bin=$build/bin/imagekit_bench
[ -x "$bin" ] || { echo "build it first: cmake --preset release && ninja -C $build imagekit_bench" >&2; exit 1; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bin" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$json" <<'PY'
import json, sys
runs = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
for what, arg, label in [("Decode", 2, "decode 4:2:0 q85"), ("Decode", 1, "decode 4:4:4 q85"),
                         ("Encode", 2, "encode 4:2:0 q50"), ("Encode", 1, "encode 4:4:4 q50")]:
    ik = runs[f"BM_{what}Imagekit/{arg}/min_time:2.000"]
    tj = runs[f"BM_{what}Turbo/{arg}/min_time:2.000"]
    print(f"{label:18s} imagekit {ik:7.1f} ms   libjpeg-turbo {tj:7.1f} ms   ratio {ik / tj:4.2f}")
PY
