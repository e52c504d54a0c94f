#!/usr/bin/env python3
"""The include edges between the tree's folders, against its layers.

  scripts/layers.py                 every edge between two folders (layer/module), one per line,
                                    "UPWARD" beside an include of a higher layer; folder cycles
  scripts/layers.py --check BUILD   also each product source's includes against what its target
                                    links (BUILD/discforge_targets.txt, written when CMake
                                    configures)
Exits 1 on an upward edge, a folder cycle or an include of a library the target does not link.

Layers, bottom up: platform, formats, model, plugins, ui, apps. Sources under tests/ and fuzz/,
and e2e/ and bench/, sit above them all and are left out.
"""
import argparse
import collections
import os
import re
import sys

LAYERS = ['platform', 'formats', 'model', 'plugins', 'ui', 'apps']
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # --root changes it
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE = re.compile(r'\.(cpp|h|inc|c)$')


def test_only(path):
    return re.search(r'(^|/)(tests|fuzz)/', path) is not None


def folder(path):
    """layer/module of a path under a layer, else None."""
    parts = path.split('/')
    if len(parts) < 3 or parts[0] not in LAYERS:
        return None
    return parts[0] + '/' + parts[1]


def product_files():
    for layer in LAYERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, layer)):
            dirnames[:] = [d for d in dirnames if d not in ('tests', 'fuzz')]
            for name in filenames:
                if SOURCE.search(name):
                    yield os.path.relpath(os.path.join(dirpath, name), ROOT)


def includes_of(path, cache={}):
    if path not in cache:
        try:
            with open(os.path.join(ROOT, path), encoding='utf-8', errors='replace') as f:
                text = f.read()
        except OSError:
            text = ''
        here = os.path.dirname(path)
        found = []
        for name in INCLUDE.findall(text):
            # Root-relative first (the tree's rule), then beside the includer.
            for candidate in (name, os.path.normpath(os.path.join(here, name))):
                if os.path.isfile(os.path.join(ROOT, candidate)):
                    found.append(candidate)
                    break
        cache[path] = found
    return cache[path]


def folder_edges():
    edges = collections.defaultdict(set)  # (from, to) -> example files
    for path in product_files():
        src = folder(path)
        for inc in includes_of(path):
            dst = folder(inc)
            if dst and src and dst != src and not test_only(inc):
                edges[(src, dst)].add(f'{path} -> {inc}')
    return edges


def cycles(edges):
    graph = collections.defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                out.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in list(graph):
        if v not in index:
            visit(v)
    return out


def link_problems(build):
    """Includes of a header whose library the including target does not link."""
    targets = {}
    by_file = collections.defaultdict(set)  # a source or header a target lists -> those targets
    owners = collections.defaultdict(set)  # folder of a source -> targets compiling sources there
    dirs = collections.defaultdict(set)    # a target's CMake folder -> targets (header-only libraries)
    with open(os.path.join(build, 'discforge_targets.txt'), encoding='utf-8') as f:
        for line in f:
            name, cmake_dir, links, sources = (line.rstrip('\n').split('\t') + ['', '', ''])[:4]
            srcs = [s for s in sources.split(';') if s and not s.startswith('..')]
            targets[name] = (set(links.split(';')) - {''}, srcs)
            dirs[cmake_dir].add(name)
            for s in srcs:
                by_file[s].add(name)
                if not test_only(s) and not s.endswith('.h'):
                    owners[os.path.dirname(s)].add(name)
    def owner_of(path):
        where = os.path.dirname(path)
        return by_file.get(path) or owners.get(where) or dirs.get(where) or set()

    problems = []
    for path in sorted(product_files()):
        mine = owner_of(path)
        if not mine:
            continue
        allowed = set(mine).union(*(targets[t][0] for t in mine))
        for inc in includes_of(path):
            if test_only(inc) or not folder(inc):
                continue
            theirs = owner_of(inc)
            if theirs and not theirs & allowed:
                problems.append(f'{path}: includes {inc} of {", ".join(sorted(theirs))}, '
                                f'which {", ".join(sorted(mine))} does not link')
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--check', metavar='BUILD', help='also check includes against links')
    parser.add_argument('--root', help='the source tree (default: the one this script is in)')
    args = parser.parse_args()
    if args.root:
        global ROOT
        ROOT = os.path.abspath(args.root)

    edges = folder_edges()
    upward = 0
    for (a, b), examples in sorted(edges.items()):
        up = LAYERS.index(b.split('/')[0]) > LAYERS.index(a.split('/')[0])
        upward += up
        print(f'{a} -> {b}' + (f'   UPWARD ({sorted(examples)[0]})' if up else ''))
    loops = cycles(edges)
    for loop in loops:
        print('cycle: ' + ' <-> '.join(loop))
    problems = link_problems(args.check) if args.check else []
    for p in problems:
        print('unlinked: ' + p)
    print(f'{len(edges)} edges between folders, {upward} upward, {len(loops)} cycles'
          + (f', {len(problems)} includes of libraries not linked' if args.check else ''))
    if upward or loops or problems:
        sys.exit(1)


if __name__ == '__main__':
    main()
