#!/usr/bin/env python3
"""Fails naming each folder with a CMakeLists.txt that no README.md describes, and each README line
too long to read.

  scripts/readmes.py [--root DIR]

A folder is described by a README.md of its own or of a folder around it below the root: a
program's app/ or a part of it by the program's README, e2e/ and bench/ scenarios by theirs. The
root and every layer module (platform/core, model/engine ...) need their own, the layer folders
have none. Folders under tests/ or fuzz/ and build trees are left out.

A README is written in short paragraphs and lists, lines of about 100 characters: a line over
MAX_LINE outside a table or a code block is named, unless it is one code span alone (a command
line that does not break)."""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIPPED = ('tests', 'fuzz')
LAYERS = ('platform', 'formats', 'model', 'plugins', 'ui', 'apps')
MAX_LINE = 120


def tree_folders():
    """(folder relative to the root, its file names) for each folder of the tree's sources."""
    for dirpath, dirnames, filenames in os.walk(ROOT):
        # Build trees (a CMakeCache.txt) and hidden folders hold no sources of the tree.
        dirnames[:] = sorted(d for d in dirnames if d not in SKIPPED and not d.startswith('.') and
                             not os.path.exists(os.path.join(dirpath, d, 'CMakeCache.txt')))
        yield os.path.relpath(dirpath, ROOT), filenames


def build_folders():
    for folder, filenames in tree_folders():
        if 'CMakeLists.txt' in filenames:
            yield folder


def long_lines(path):
    """(line number, length) of each line over MAX_LINE outside tables, code blocks and a lone code
    span."""
    fenced = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            text = line.rstrip('\n')
            if text.lstrip().startswith('```'):
                fenced = not fenced
                continue
            if fenced or len(text) <= MAX_LINE or text.lstrip().startswith('|'):
                continue
            if re.fullmatch(r'\s*(- )?`[^`]*`[.,;:)]*', text):
                continue
            yield number, len(text)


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
    unwrapped = 0
    for folder, filenames in tree_folders():
        if 'README.md' not in filenames:
            continue
        readme = os.path.normpath(os.path.join(folder, 'README.md'))
        for number, length in long_lines(os.path.join(ROOT, readme)):
            unwrapped += 1
            print(f'{readme}:{number}: {length} characters: wrap it into lines of about 100 '
                  f'(a paragraph a subject, an enumeration a list)')
    return 1 if missing or unwrapped else 0


if __name__ == '__main__':
    sys.exit(main())
