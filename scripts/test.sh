#!/usr/bin/env bash
# Sets up, builds and runs every test: the AddressSanitizer+UBSan build of the whole tree (benchmarks
# included, so they keep compiling; the fuzz targets as libFuzzer binaries, each run for a few
# seconds as a test) and the thread-safety tests under ThreadSanitizer. The sanitizer build is
# optimised as the release build is (-O2, NDEBUG): faults that only optimisation shows fail here,
# without a second full build.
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

# Each test program runs as one CTest case rather than one process per test: starting a sanitized
# process that loads Qt and the build's libraries costs more than most tests take (and a program
# on a session bus starts the bus and its services again). The fuzz targets are libFuzzer
# binaries of the same build: each is a CTest case that fuzzes from its committed seeds for
# FUZZ_SECONDS.
cmake --preset asan -DDISCFORGE_TEST_SHARDS=1 -DDISCFORGE_WERROR=ON \
  -DDISCFORGE_FUZZ_SECONDS="${FUZZ_SECONDS:-5}" >/dev/null
cmake --build build-asan -j"$jobs"
stage_done "the sanitizer build"

# Thread-safety tests: only the modules whose tests carry the "threads" label. Their build runs at
# the lowest priority beside the tests below: it takes only the processor time the tests leave idle
# while they wait (windows settling, bus time-outs, timers), and the tests' timing is kept.
tsan_start=$SECONDS
(
  cmake --preset tsan -DDISCFORGE_TEST_SHARDS=1 -DDISCFORGE_WERROR=ON >/dev/null
  nice -n 19 cmake --build build-tsan -j"$jobs" --target thread_tests
  echo "test.sh: the thread-safety build took $((SECONDS - tsan_start)) s"
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L threads -j"$jobs" --output-on-failure
) >"$TMPDIR/tsan.log" 2>&1 &
tsan_pid=$!

# The fuzz cases run beside the other tests rather than in their turn, one for every two
# processors, at the lowest priority too: each runs its seeds and then fuzzes for a fixed time, with
# whatever processor time the tests leave (all of it on a machine with processors to spare).
ctest --test-dir build-asan -L fuzz --show-only=json-v1 >"$TMPDIR/fuzz-cases.json"
nice -n 19 python3 scripts/fuzz_in_turn.py -j $((jobs > 2 ? jobs / 2 : 1)) "$TMPDIR/fuzz-cases.json" >"$TMPDIR/fuzz.log" 2>&1 &
fuzz_pid=$!
tests_status=0
ctest --test-dir build-asan -LE fuzz -j"$jobs" --output-on-failure --timeout 900 || tests_status=$?
echo "test.sh: the tests took $((SECONDS - stage_start)) s"
fuzz_status=0
wait "$fuzz_pid" || fuzz_status=$?
cat "$TMPDIR/fuzz.log"
tsan_status=0
wait "$tsan_pid" || tsan_status=$?
cat "$TMPDIR/tsan.log"
stage_done "the tests, fuzzing and thread-safety tests"
[ "$tests_status" -eq 0 ] && [ "$fuzz_status" -eq 0 ] && [ "$tsan_status" -eq 0 ]
