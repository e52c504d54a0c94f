#!/usr/bin/env bash
# Sets up, builds and runs every test: the AddressSanitizer+UBSan build of the whole tree (benchmarks
# included, so they keep compiling), the thread-safety tests under ThreadSanitizer and a short
# libFuzzer run of each fuzz target. The sanitizer build is optimised as the release build is (-O2,
# NDEBUG): faults that only optimisation shows fail here, without a second full build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# intercept_tls_get_addr=0: the sanitizer runtimes of GCC 12 and clang 14 can take a dynamic TLS
# block for an old glibc's and read a range from before it; LeakSanitizer's tracer then dies at
# exit now and then (seen with pcdforge after printing). Leaks are still reported.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
# Tests make temporary files the way the programs do (numbered CDWO, CDP... files in the temporary
# folder); some stay behind on purpose, as a saved document still refers to them. A folder of the
# run's own keeps them from piling up in /tmp, where the numbers would run out one day.
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/discforge-tests.XXXXXX")
# Others may pass through it (not list it): a test checks a file as a user other than its owner.
chmod 0711 "$TMPDIR"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# Each stage's time goes to the log, so a slow run shows where it went.
stage_start=$SECONDS
stage_done() {
  echo "test.sh: $1 took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}
stage_done setup

# Each test program runs as two sharded CTest cases rather than one process per test: starting a
# sanitized process that loads Qt and the build's libraries costs more than most tests take.
cmake --preset asan -DDISCFORGE_TEST_SHARDS=2 -DDISCFORGE_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
stage_done "the sanitizer build"

# Thread-safety tests: only the modules whose tests carry the "threads" label.
cmake --preset tsan -DDISCFORGE_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads -j"$jobs" --output-on-failure
stage_done "the thread-safety build and tests"

# libFuzzer targets: each runs for a few seconds from its seeds.
cmake --preset fuzz -DDISCFORGE_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzzers
stage_done "the fuzz build"
# Each target starts from the seeds committed beside it (<module>/fuzz/seeds/<target>/, read only);
# what it finds goes to a scratch corpus in the build tree. Targets run side by side, one a core.
fuzz_one() {
  local f=$1 name corpus committed out
  name=$(basename "$f")
  corpus=(build-fuzz/fuzz-seeds/"$name")
  mkdir -p "${corpus[0]}"
  while IFS= read -r committed; do corpus+=("$committed"); done < <(
    find . -path ./build\* -prune -o -type d -path "*/fuzz/seeds/$name" -print)
  if out=$("$f" -max_total_time="${FUZZ_SECONDS:-8}" -rss_limit_mb=2048 -print_final_stats=0 "${corpus[@]}" 2>&1); then
    echo "fuzzing $name: $(tail -n 1 <<<"$out")"
  else
    printf 'fuzzing %s FAILED:\n%s\n' "$name" "$(tail -n 60 <<<"$out")"
    return 1
  fi
}
export -f fuzz_one
find build-fuzz/bin -maxdepth 1 -name '*_fuzz' -type f -executable -print0 | sort -z |
  xargs -0 -r -n 1 -P "$jobs" bash -c 'fuzz_one "$1"' _
stage_done "fuzzing"

ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 900
stage_done "the tests"
