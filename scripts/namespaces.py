#!/usr/bin/env python3
"""Each product folder's namespaces against the folder's name and layer.

  scripts/namespaces.py            every namespace a product source opens that does not name its
                                   folder, one per line; exits 1 if there is one

A folder is the nearest directory with a CMakeLists.txt; its namespace names it: some part of
the namespace is the folder's name (apps/discforge/dataview: discforge::dataview), its parts
joined by '_' are (recording::ui: recording_ui), or ALIASES gives it; a folder named core is
named by its layer (ui/core: ui), an app/ folder by its program, and the platform layer's
folders may sit under `platform`. The layers' own roots belong to one place each: `platform` to
platform/, `ui` to ui/core, `common` to model/common. Left out: anonymous namespaces, std, testing/detail parts,
and blocks that only declare names ahead (`namespace engine { class CLayout; }`).
"""
import argparse
import os
import re
import sys

LAYERS = ['platform', 'formats', 'model', 'plugins', 'ui', 'apps']
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = re.compile(r'\.(cpp|h|inc)$')

# Folders whose namespace is not their folder's name, with the name they use instead.
ALIASES = {
    'platform/ntkernel': {'nt', 'ntdoor', 'kio'},
    'model/engine': {'fsgen'},  # the file-system generators' interface
    'model/database': {'layoutdb'},
    'plugins/isogen': {'fsgen'},
    'ui/fsgensheets': {'fsgen'},
    'apps/pcdforge': {'photocd'},
    'apps/discforge/jewelcase': {'jewel'},
    'apps/discforge/commands': {'discforge'},  # the ids every discforge folder names unqualified
}
# A root that only its owner opens: a reader of platform::x looks in platform/.
OWNED = {'platform': 'platform/', 'ui': 'ui/core/', 'common': 'model/common/'}
SKIP = {'testing', 'detail', 'internal'}

TOKEN = re.compile(r'''//[^\n]*|/\*.*?\*/|R"(?P<d>[^(]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|'''
                   r'''\bnamespace\b\s*(?P<ns>[A-Za-z_][\w:]*)?\s*(?P<open>[{=])|[{};]''', re.S)
FORWARD = re.compile(r'^(template\s*<[^;{}]*>\s*)?(class|struct|union|enum(\s+class|\s+struct)?)\s+\w+(\s*:\s*[\w:]+)?$')


def folder_of(path):
    d = os.path.dirname(path)
    while d and not os.path.isfile(os.path.join(ROOT, d, 'CMakeLists.txt')):
        d = os.path.dirname(d)
    return d


def product_files():
    for layer in LAYERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, layer)):
            dirnames[:] = [d for d in dirnames if d not in ('tests', 'fuzz', 'testing')]
            for name in filenames:
                if SOURCE.search(name):
                    yield os.path.relpath(os.path.join(dirpath, name), ROOT)


def blocks(text):
    """(namespace, forward-only, line) of every named namespace block, nested names joined."""
    stack = []  # per open brace: [namespace or None, statements, line, full name]
    found = []
    stmt_start = 0
    for m in TOKEN.finditer(text):
        tok = m.group(0)
        if tok.startswith(('/', '"', "'", 'R"')):
            continue
        if m.group('open') == '=':
            continue  # an alias names, it does not open
        if m.group('open') == '{':
            outer = next((s[3] for s in reversed(stack) if s[0] is not None), '')
            name = m.group('ns') or '(anonymous)'
            full = outer + '::' + name if outer else name
            stack.append([name, [], text.count('\n', 0, m.start()) + 1, full])
        elif tok == '{':
            if stack and stack[-1][0] is not None:
                stack[-1][1].append(text[stmt_start:m.start()].strip() + '{')
            stack.append([None, [], 0, ''])
        elif tok == '}':
            if stack:
                top = stack.pop()
                if top[0] is not None:
                    forward = all(FORWARD.match(' '.join(s.split())) for s in top[1])
                    found.append((top[3], forward, top[2]))
        else:  # ;
            if stack and stack[-1][0] is not None:
                stack[-1][1].append(text[stmt_start:m.start()].strip())
        stmt_start = m.end()
    return found


def problem(path, full):
    parts = [p for p in full.split('::') if p not in SKIP]
    if not parts or parts[0] in ('(anonymous)', 'std'):
        return None
    parts = [p for p in parts if p != '(anonymous)']
    folder = folder_of(path)
    owner = OWNED.get(parts[0])
    if owner and not (folder + '/').startswith(owner):
        return f'{parts[0]}:: belongs to {owner}'
    parts_of = folder.split('/')
    names = {parts_of[-1]} | ALIASES.get(folder, set())
    if parts_of[-1] == 'core':
        names.add(parts_of[0])
    if parts_of[0] == 'apps' and parts_of[-1] == 'app':
        names.add(parts_of[1])
    if parts_of[0] == 'platform':
        names.add('platform')
    for key, extra in ALIASES.items():
        if (folder + '/').startswith(key + '/'):
            names |= extra
    if not names & set(parts) and '_'.join(parts) != parts_of[-1]:
        return f'does not name {folder}'
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', help='the tree to judge (default: this one)')
    args = parser.parse_args()
    global ROOT
    if args.root:
        ROOT = os.path.abspath(args.root)
    bad = 0
    for path in sorted(product_files()):
        with open(os.path.join(ROOT, path), encoding='utf-8', errors='replace') as f:
            text = f.read()
        seen = set()
        for full, forward, line in blocks(text):
            why = None if forward else problem(path, full)
            if why and full not in seen:
                seen.add(full)
                print(f'{path}:{line}: namespace {full}: {why}')
                bad += 1
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
