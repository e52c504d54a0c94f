#!/usr/bin/env python3
"""Checks that every C and C++ source of the tree is laid out as .clang-format says.

Prints each file clang-format would change and exits 1 when there is one. `--root DIR` checks
another tree (the refused fixture under cmake/tests/format); `--fix` formats in place.
"""
import argparse
import os
import shutil
import subprocess
import sys

SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
# Build trees (build, build-asan ... at the top, as .gitignore has them) and the checks' own
# fixtures are not sources of the product. Only the top's: a folder of the code may be named so too
# (apps/vcdforge/build).
SKIPPED_AT_TOP = {".git", "cmake"}


def sources(root):
    for folder, dirs, files in os.walk(root):
        if os.path.samefile(folder, root):
            dirs[:] = [d for d in dirs if d not in SKIPPED_AT_TOP and not d.startswith("build")]
        dirs[:] = sorted(d for d in dirs if d != ".git")
        for name in sorted(files):
            if name.endswith(SUFFIXES):
                yield os.path.join(folder, name)


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=here)
    parser.add_argument("--fix", action="store_true")
    args = parser.parse_args()
    tool = shutil.which("clang-format")
    if not tool:
        print("format: clang-format is not installed (scripts/setup.sh installs it)")
        return 1
    files = list(sources(args.root))
    style = "--style=file:" + os.path.join(here, ".clang-format")
    bad = []
    for i in range(0, len(files), 100):
        chunk = files[i:i + 100]
        if args.fix:
            subprocess.run([tool, style, "-i", *chunk], check=True)
            continue
        # One run per hundred files: --dry-run names each file it would change on stderr.
        out = subprocess.run([tool, style, "--dry-run", *chunk], capture_output=True, text=True)
        for line in out.stderr.splitlines():
            path = line.split(":", 1)[0]
            if path in chunk and os.path.relpath(path, args.root) not in bad:
                bad.append(os.path.relpath(path, args.root))
        if out.returncode != 0 and not bad:
            print(out.stderr)
            return 1
    for path in bad:
        print(f"{path}: not formatted (scripts/format.py --fix, or git clang-format)")
    print(f"format: {len(files)} files checked, {len(bad)} not formatted")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
