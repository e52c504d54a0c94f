#!/bin/bash
# The disk test's large-file read beside dd iflag=direct bs=1M on the same 1 GB file, interleaved.
# Usage: bench/systests/compare.sh [BUILD_DIR] [FOLDER_FOR_THE_FILE] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-release}
folder=${2:-${TMPDIR:-/tmp}}
runs=${3:-5}
work=$(mktemp -d "$folder/dfrate.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$here/../lib.sh"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/test.bin"
sync
for _ in $(seq "$runs"); do
  bench_run ours "$build/bin/systests_disk_rate" "$work/test.bin" 1048576
  bench_run dd dd if="$work/test.bin" of=/dev/null iflag=direct bs=1M
done
bench_report ours dd
