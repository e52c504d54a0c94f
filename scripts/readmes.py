#!/usr/bin/env python3
"""Fails naming each folder with a CMakeLists.txt that no README.md describes.

  scripts/readmes.py [--root DIR]

A folder is described by a README.md of its own or of a folder around it below the root: a
program's app/ or a part of it by the program's README, e2e/ and bench/ scenarios by theirs. The
root and every layer module (platform/core, model/engine ...) need their own, the layer folders
have none. Folders under tests/ or fuzz/ and build trees are left out."""
import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIPPED = ('tests', 'fuzz')
LAYERS = ('platform', 'formats', 'model', 'plugins', 'ui', 'apps')


def build_folders():
    for dirpath, dirnames, filenames in os.walk(ROOT):
        # Build trees (a CMakeCache.txt) and hidden folders hold no sources of the tree.
        dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED and not d.startswith('.') and
                             not os.path.exists(os.path.join(dirpath, d, 'CMakeCache.txt')))
        if 'CMakeLists.txt' in filenames:
            yield os.path.relpath(dirpath, ROOT)


def described(folder):
    """A README.md in the folder or around it; the root's and a layer folder's do not count."""
    if os.path.isfile(os.path.join(ROOT, folder, 'README.md')):
        return True
    parts = [] if folder == '.' else folder.split(os.sep)
    for n in range(len(parts) - 1, 0, -1):
        if n == 1 and parts[0] in LAYERS:
            break
        if os.path.isfile(os.path.join(ROOT, *parts[:n], 'README.md')):
            return True
    return False


def main():
    global ROOT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', help='the tree to check (default: this checkout)')
    args = parser.parse_args()
    if args.root:
        ROOT = os.path.abspath(args.root)
    missing = [f for f in build_folders() if not described(f)]
    for folder in missing:
        print(f'{folder} has no README.md: say what it is, its libraries, main types and files, '
              'and what it may depend on')
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
