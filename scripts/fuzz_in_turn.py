#!/usr/bin/env python3
"""Runs CTest's fuzz cases one after another, as CTest would run them, from the listing
`ctest --show-only=json-v1 -L fuzz` writes (a file, or standard input).

scripts/test.sh runs them this way beside the other tests: a fuzz case runs for a fixed time
whatever else the machine does, and it fills the processor time the other tests leave idle while
they wait. Prints a line for each case (the fuzzer's last line, or the end of its output when it
failed) and exits 1 when any failed."""
import json
import os
import subprocess
import sys


def prop(test, name, default=None):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return default


def main():
    listing = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
    failed = []
    for test in listing["tests"]:
        name = test["name"]
        env = dict(os.environ)
        for assignment in prop(test, "ENVIRONMENT", []):
            key, _, value = assignment.partition("=")
            env[key] = value
        timeout = float(prop(test, "TIMEOUT", 900))
        try:
            run = subprocess.run(test["command"], cwd=prop(test, "WORKING_DIRECTORY"), env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
            out, code = run.stdout.decode(errors="replace"), run.returncode
        except subprocess.TimeoutExpired as e:
            out, code = (e.output or b"").decode(errors="replace") + f"\n(no end after {timeout:.0f} s)", -1
        lines = out.rstrip("\n").split("\n")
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
