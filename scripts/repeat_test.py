#!/usr/bin/env python3
"""Runs one test program (a CTest case) or one case of it again and again, pinned to a few cores
that busy loops share with it, and prints each failing run with the seed that replays it.

  python3 scripts/repeat_test.py --build build-asan --test cdrkern_thread_tests --runs 200
  python3 scripts/repeat_test.py --build build-release --test e2e_copy_scenario_tests \
      --case 'CopyScenario.ABufferUnderrun*' --idle --runs 50

Each run shuffles the program's cases with a seed of its own (GoogleTest reads GTEST_SHUFFLE,
GTEST_RANDOM_SEED and GTEST_FILTER from the environment, which ctest passes on), so a failure
found here is replayed with `GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=SEED ctest -R ...`. The output of
each failing run is kept in --keep (a folder of the run's own by default) and the failing run's
lines with "Failure" or "FAILED" are printed. Loaded (the default), --load busy loops run on the
same cores for the whole time; --idle runs without them. Exits 1 when any run failed.

The case runs without the fixtures CTest would add around it (the scenarios' shared notes of the
windows they saw are cleared before and checked after a whole run, not one case's), so two of these
can count cases of one build tree at once.
"""

import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def sanitizer_env(env):
    # As scripts/test.sh sets them, unless the caller set its own.
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    env.setdefault("LSAN_OPTIONS", f"suppressions={ROOT}/scripts/lsan.supp:print_suppressions=0")
    env.setdefault("TSAN_OPTIONS", "halt_on_error=1")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-asan", help="the build tree (default build-asan)")
    parser.add_argument("--test", required=True, help="the CTest case: a test program's name, matched whole")
    parser.add_argument("--case", default="", help="a GoogleTest filter for one case or a few (default all)")
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--cores", default="0,1", help="the cores the test and the busy loops share")
    parser.add_argument("--load", type=int, default=4, help="busy loops beside the test (default 4)")
    parser.add_argument("--idle", action="store_true", help="no busy loops")
    parser.add_argument("--timeout", type=int, default=900, help="seconds one run may take")
    parser.add_argument("--keep", default="", help="folder for the output of failing runs")
    parser.add_argument("--seed", type=int, default=None, help="the first run's seed (default random)")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    if not os.path.isdir(build):
        sys.exit(f"repeat_test: no build tree at {build}")
    # A program runs as NAME/0 .. NAME/N-1 where its tests are sharded, as NAME's cases otherwise.
    pattern = f"^{re.escape(args.test)}(/[0-9]+)?$"
    listed = subprocess.run(["ctest", "--test-dir", build, "-N", "-R", pattern], capture_output=True, text=True)
    if "Total Tests: 0" in listed.stdout or "Total Tests:" not in listed.stdout:
        sys.exit(f"repeat_test: {build} has no CTest case named {args.test}")
    keep = args.keep or tempfile.mkdtemp(prefix="repeat_test.")
    os.makedirs(keep, exist_ok=True)

    loops = []
    if not args.idle:
        for _ in range(args.load):
            loops.append(subprocess.Popen(["taskset", "-c", args.cores, "sh", "-c", "while :; do :; done"]))
    seeds = random.Random(args.seed)
    failed = []
    started = time.monotonic()
    try:
        for run in range(1, args.runs + 1):
            seed = seeds.randrange(1, 99999)
            env = dict(os.environ, GTEST_SHUFFLE="1", GTEST_RANDOM_SEED=str(seed))
            if args.case:
                env["GTEST_FILTER"] = args.case
            sanitizer_env(env)
            one = subprocess.run(["taskset", "-c", args.cores, "ctest", "--test-dir", build, "-R", pattern,
                                  "-FA", ".*", "--output-on-failure", "--timeout", str(args.timeout)],
                                 capture_output=True, text=True, env=env)
            if one.returncode == 0 and "100% tests passed" in one.stdout:
                print(f"run {run}: passed (seed {seed})", flush=True)
                continue
            log = os.path.join(keep, f"run{run}-seed{seed}.log")
            with open(log, "w") as f:
                f.write(one.stdout + one.stderr)
            failed.append((run, seed, log))
            print(f"run {run}: FAILED, seed {seed}, output in {log}", flush=True)
            for line in (one.stdout + one.stderr).splitlines():
                if "Failure" in line or "FAILED" in line or "Timeout" in line:
                    print(f"    {line}", flush=True)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    minutes = (time.monotonic() - started) / 60
    mode = "idle" if args.idle else f"beside {args.load} busy loops"
    print(f"repeat_test: {args.test}{' ' + args.case if args.case else ''} on cores {args.cores}, {mode}: "
          f"{args.runs - len(failed)} of {args.runs} passed in {minutes:.1f} min")
    for run, seed, log in failed:
        print(f"  replay run {run}: GTEST_SHUFFLE=1 GTEST_RANDOM_SEED={seed}"
              f"{' GTEST_FILTER=' + repr(args.case) if args.case else ''} ctest --test-dir {args.build} -R '{pattern}'")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
