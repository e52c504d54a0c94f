#!/usr/bin/env python3
"""The windows the programs show against e2e/README.md's list of them and the scenarios that open them.

  scripts/windows_listed.py             every dialog, sheet, page and main window class of apps/ and
                                        ui/ is in the list, every class the list names is in the code,
                                        and every scenario it names is a test in e2e/shipped/
  scripts/windows_listed.py --seen DIR  after a run of the shipped scenarios: each listed window was
                                        opened by the scenario the list names (its notes in DIR, one
                                        "Suite.Test.windows" per scenario: lines "window|page <TAB>
                                        class <TAB> caption", "ended <TAB> passed|failed|skipped"), and
                                        every window of ours a scenario saw is listed; exit 77
                                        (skipped) when a scenario the list names did not run

The list is the section "## Windows and the scenarios that open them": a "### program" heading per
program, each a table | window | `class` | `Suite.Test` |, classes with their namespaces as the
program made them. A scenario cell "none yet" marks a window no scenario opens: a known gap, which
the check reports as soon as a scenario does open it; "a base" marks a class that is only ever made
as a class derived from it (reported should a scenario meet it as itself); "while work lasts" a
progress window that shows only while its work takes long enough, which a scenario may or may not
meet (not checked either way); "no way in" a window the program can make but no user step leads to
(the list's notes say why), reported as soon as a scenario does open it.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECTION = '## Windows and the scenarios that open them'
GAP = 'none yet'
BASE = 'a base'
BRIEF = 'while work lasts'
UNREACHED = 'no way in'
MARKERS = (GAP, BASE, BRIEF, UNREACHED)
SKIPPED = 77
# What a window of the programs is made from: Qt's dialogs and main windows, and ui/'s pages.
QT_ROOTS = {
    'QDialog', 'QMainWindow', 'QWizard', 'QWizardPage', 'QFileDialog', 'QMessageBox', 'QProgressDialog',
    'QInputDialog', 'QColorDialog', 'QFontDialog', 'QPrintDialog', 'QPageSetupDialog', 'QPrintPreviewDialog',
    'QErrorMessage'
}
PAGE_ROOT = 'ui::CPropertyPage'
SOURCE_FOLDERS = ['apps', 'ui']
SKIP_FOLDERS = {'tests', 'testing', 'fuzz'}

TOKEN = re.compile(
    r'''//[^\n]*|/\*.*?\*/|R"(?P<d>[^(]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|'''
    r'''\bnamespace\b\s*(?P<ns>[A-Za-z_][\w:]*)?\s*(?P<nsopen>[{=])|'''
    r'''\b(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?(?P<cls>[A-Za-z_]\w*)\s*(?:final\s*)?'''
    r''':(?!:)\s*(?P<bases>[^{;()]*)\{|[{}]''', re.S)


def classes_in(text):
    """(qualified name, [bases as written]) of each class with bases that `text` defines."""
    found = []
    stack = []  # each open brace: the scope names it adds
    for m in TOKEN.finditer(text):
        token = m.group(0)
        if m.group('nsopen'):
            if m.group('nsopen') == '{':
                stack.append([p for p in (m.group('ns') or '').split('::') if p])
            continue
        if m.group('cls'):
            scope = [p for s in stack for p in s]
            bases = []
            for b in m.group('bases').split(','):
                b = re.sub(r'\b(public|protected|private|virtual)\b', '', b).strip()
                b = re.sub(r'<.*', '', b).strip()
                if b:
                    bases.append(b)
            found.append(('::'.join(scope + [m.group('cls')]), scope, bases))
            stack.append([m.group('cls')])
        elif token == '{':
            stack.append([])
        elif token == '}':
            if stack:
                stack.pop()
    return found


def code_windows(root, every_class=None):
    """{qualified class: (source file, whether other window classes derive from it)} of every
    window, sheet and page class of the programs and of ui/; `every_class`, a set, gets every class
    with a base (a plain widget may be shown as a window of its own too)."""
    defined = {}
    for top in SOURCE_FOLDERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_FOLDERS)
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for qualified, scope, bases in classes_in(f.read()):
                        defined.setdefault(qualified, (os.path.relpath(path, root), scope, bases))
    by_last = {}
    for q in defined:
        by_last.setdefault(q.split('::')[-1], []).append(q)

    def resolve(base, scope):
        if base.startswith('::'):
            base, scope = base[2:], []
        candidates = [q for q in by_last.get(base.split('::')[-1], []) if ('::' + q).endswith('::' + base)]
        # The nearest enclosing namespace wins, as the compiler looks the name up.
        for depth in range(len(scope), -1, -1):
            prefix = '::'.join(scope[:depth])
            for q in candidates:
                if q == (prefix + '::' + base if prefix else base):
                    return q
        return candidates[0] if len(candidates) == 1 else None

    windows = {}

    def is_window(q, seen=()):
        if q == PAGE_ROOT:
            return True
        if q in seen or q not in defined:
            return False
        _, scope, bases = defined[q]
        for b in bases:
            if b in QT_ROOTS:
                return True
            r = resolve(b, scope)
            if r and is_window(r, seen + (q,)):
                return True
        return False

    bases_of_windows = set()
    for q, (path, scope, bases) in defined.items():
        if q != PAGE_ROOT and is_window(q):
            windows[q] = path
            for b in bases:
                r = resolve(b, scope)
                if r:
                    bases_of_windows.add(r)
    if every_class is not None:
        every_class.update(defined)
    return {q: (p, q in bases_of_windows) for q, p in windows.items()}


def read_list(root):
    """[(program, caption, class, scenario, line)] of the README's list, or an error."""
    path = os.path.join(root, 'e2e', 'README.md')
    rows, inside, program = [], False, None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if line.startswith('## '):
                inside = line.strip() == SECTION
                continue
            if not inside:
                continue
            if line.startswith('### '):
                program = line[4:].strip()
                continue
            cells = [c.strip() for c in line.strip().strip('|').split('|')] if line.startswith('|') else []
            if len(cells) != 3 or set(cells[1]) <= set('-: ') or cells[1] == 'class':
                continue
            rows.append((program, cells[0], cells[1].strip('`'), cells[2].strip('`'), number))
    return rows


def scenarios_in(root):
    names = set()
    folder = os.path.join(root, 'e2e', 'shipped')
    for name in sorted(os.listdir(folder)):
        if name.endswith('.cpp'):
            with open(os.path.join(folder, name), encoding='utf-8') as f:
                for m in re.finditer(r'\bTEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)', f.read()):
                    names.add(m.group(1) + '.' + m.group(2))
    return names


def check_static(root):
    rows = read_list(root)
    if not rows:
        return ['e2e/README.md has no "%s" with a table of windows' % SECTION]
    problems = []
    listed = {}
    for program, caption, cls, scenario, line in rows:
        if cls in listed:
            problems.append('e2e/README.md:%d: %s is listed twice (line %d)' % (line, cls, listed[cls]))
        listed[cls] = line
    every_class = set()
    code = code_windows(root, every_class)
    scenarios = scenarios_in(root)
    for cls in sorted(set(code) - set(listed)):
        problems.append('%s (%s) is not in e2e/README.md\'s list of windows' % (cls, code[cls][0]))
    for program, caption, cls, scenario, line in rows:
        if cls not in every_class:
            problems.append('e2e/README.md:%d: %s is no window class of the code' % (line, cls))
        elif scenario == BASE and not (cls in code and code[cls][1]):
            problems.append('e2e/README.md:%d: %s is listed as a base but no window class derives from it' %
                            (line, cls))
        if scenario not in MARKERS and scenario not in scenarios:
            problems.append('e2e/README.md:%d: scenario %s is no test in e2e/shipped/' % (line, scenario))
    return problems


def read_notes(folder):
    """{scenario: (how it ended, {class: caption})} of the notes in `folder`."""
    notes = {}
    if not os.path.isdir(folder):
        return notes
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.windows'):
            continue
        scenario, ended, seen = name[:-len('.windows')], None, {}
        with open(os.path.join(folder, name), encoding='utf-8', errors='replace') as f:
            for line in f:
                parts = line.rstrip('\n').split('\t')
                if parts[0] in ('window', 'page') and len(parts) == 3:
                    seen.setdefault(parts[1].replace('(anonymous namespace)::', ''), parts[2])
                elif parts[0] == 'ended' and len(parts) == 2:
                    ended = parts[1]
        notes[scenario] = (ended, seen)
    return notes


def ours(cls):
    # Qt's own windows (message boxes, file and print dialogs) stand for no class of the code.
    return not cls.startswith('Q') and cls != ''


def check_seen(root, folder):
    rows = read_list(root)
    notes = read_notes(folder)
    ran = {s for s, (ended, _) in notes.items() if ended in ('passed', 'failed')}
    # A scenario that is no test is the static check's to report.
    named = {scenario for _, _, _, scenario, _ in rows if scenario not in MARKERS} & scenarios_in(root)
    missing = sorted(named - ran)
    if missing:
        print('skipped: %d of the scenarios the list names did not run here (%s%s)' %
              (len(missing), ', '.join(missing[:5]), ', ...' if len(missing) > 5 else ''))
        return None
    problems = []
    listed = {cls for _, _, cls, _, _ in rows}
    for program, caption, cls, scenario, line in rows:
        openers = sorted(s for s, (_, seen) in notes.items() if cls in seen)
        if scenario == BRIEF:
            continue
        if scenario in MARKERS:
            if openers:
                problems.append('e2e/README.md:%d: %s ("%s") is listed as "%s" but %s opened it: name it' %
                                (line, cls, caption, scenario, openers[0]))
        elif scenario in named and cls not in notes[scenario][1]:
            problems.append('e2e/README.md:%d: %s ("%s") was not opened by %s%s' %
                            (line, cls, caption, scenario,
                             ' (opened by %s)' % ', '.join(openers[:3]) if openers else ', nor by any scenario'))
    for scenario, (_, seen) in sorted(notes.items()):
        for cls, caption in sorted(seen.items()):
            if ours(cls) and cls not in listed:
                problems.append('%s ("%s"), opened by %s, is not in e2e/README.md\'s list of windows' %
                                (cls, caption, scenario))
                listed.add(cls)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--root', default=ROOT, help='the source tree (default: this one)')
    parser.add_argument('--seen', help='the folder of the scenarios\' notes of the windows they saw')
    args = parser.parse_args()
    problems = check_seen(args.root, args.seen) if args.seen else check_static(args.root)
    if problems is None:
        return SKIPPED
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
