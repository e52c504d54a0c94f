#!/usr/bin/env python3
"""Runs CTest's fuzz cases as CTest would run them, from the listing `ctest --show-only=json-v1
-L fuzz` writes (a file, or standard input), JOBS at a time (`-j JOBS`, default 1).

scripts/test.sh runs them this way beside the other tests: a fuzz case runs for a fixed time
whatever else the machine does, and it fills the processor time the other tests leave idle while
they wait. Prints a line for each case (the fuzzer's last line, or the end of its output when it
failed) and exits 1 when any failed."""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys


def prop(test, name, default=None):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return default


def run(test):
    """(name, exit code, output lines) of one case."""
    env = dict(os.environ)
    for assignment in prop(test, "ENVIRONMENT", []):
        key, _, value = assignment.partition("=")
        env[key] = value
    timeout = float(prop(test, "TIMEOUT", 900))
    try:
        done = subprocess.run(test["command"], cwd=prop(test, "WORKING_DIRECTORY"), env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        out, code = done.stdout.decode(errors="replace"), done.returncode
    except subprocess.TimeoutExpired as e:
        out, code = (e.output or b"").decode(errors="replace") + f"\n(no end after {timeout:.0f} s)", -1
    return test["name"], code, out.rstrip("\n").split("\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-j", "--jobs", type=int, default=1)
    parser.add_argument("listing", nargs="?")
    args = parser.parse_args()
    listing = json.load(open(args.listing) if args.listing else sys.stdin)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for name, code, lines in pool.map(run, listing["tests"]):
            if code == 0:
                print(f"fuzzing {name}: {lines[-1]}", flush=True)
            else:
                failed.append(name)
                print(f"fuzzing {name} FAILED (exit {code}):", *lines[-60:], sep="\n", flush=True)
    if failed:
        print("fuzz targets that failed: " + " ".join(failed))
        return 1
    print(f"{len(listing['tests'])} fuzz targets, none failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
