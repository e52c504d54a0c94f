#!/usr/bin/env python3
"""Fails when a text the programs show tells a Linux user about what only Windows has, or says
what is untrue here.

Reads every source of texts: the string literals of the programs' .cpp, .h and .cpp.in files
(adjacent literals joined as the compiler joins them; comments, tests, fuzz targets and test
support left out), the text resources beside them, and the help pages in data/help (tags left
out). A match names the file, the line the text starts on and the text. Texts that describe
rather than instruct ("Windows Bitmap", an "MS-DOS" naming convention of a disc) are not matched;
an identifier another program matches (a scanner source's name) is listed in IDENTIFIERS."""
import html
import pathlib
import re
import sys

INSTRUCTIONS = [
    # Windows parts a Linux user does not have.
    r"restart\s+Windows", r"closing Windows", r"other Windows applications", r"Windows Explorer",
    r"from Explorer", r"Control Panel", r"CONFIG\.SYS", r"AUTOEXEC\.BAT", r"system registry",
    r"MCI (Sound )?driver", r"\bOLE\b", r"\w+\.dll\b", r"\w+\.hlp\b", r"Start menu", r"My Computer",
    r"\bFile Manager\b", r"restart\s+the\s+(system|computer)", r"\bthe\s+registry\b",
    r"\bregistry\s+information\b", r"\.ini file", r"\[Devices\] section", r"\bDOS error",
    r"valid MS-DOS\s+file\s*name", r"\bGDI\b", r"\bUser Heap\b", r"\bDOS Mem", r"\bPage File\b",
    r"Windows long file ?name", r"only be read by .{0,40}Windows", r"under Windows 95",
    r"valid (for|in) (an )?MS-DOS\s+(file|directory)\s*names?", r"\bDLLs?\b", r"conventional\s+memory",
    r"(system|computer|machine)'s\s+registry",
    # Untrue here: a disc with audio tracks needs no sound device.
    r"can\s?not create audio",
    # Ours: a placeholder left in a window, a drive's name followed by the colon of a letter, a
    # sentence ended twice, two blanks inside a sentence.
    r"<N:>", r"Drive %\w+:(\s|$)", r"drive \"%\w+:\"", r"[)\"']\.\.$", r"[a-z,]  +[a-z]",
]
# Upper case only: the abbreviations, and File Manager as the name of Windows' program (any file
# manager is fine).
CASED = {r"\bOLE\b", r"\bGDI\b", r"\bFile Manager\b", r"\bDLLs?\b", r"[a-z,]  +[a-z]"}
PATTERN = re.compile(
    "|".join(f"(?-i:{p})" if p in CASED else p for p in INSTRUCTIONS), re.IGNORECASE)
# A list's whole entry of a name and the colon of a drive letter ("%1: " heads a longer text).
LONE_NAME = re.compile(r"%\w+:")


def find(text):
    """The part of a text that is untrue on Linux, or None. A sentence ended twice is judged on the
    text's last line only."""
    match = PATTERN.search(text.rstrip())
    if match:
        return match.group(0)
    return text if LONE_NAME.fullmatch(text) else None


FOLDERS = ["apps", "model", "ui", "plugins", "formats", "platform"]
LEFT_OUT = {"tests", "fuzz", "testing"}
# A data source's name in the scanner protocol is an identifier other programs match, not a text a
# user reads.
IDENTIFIERS = {"SCANSRC.DLL"}
CODE_SUFFIXES = (".cpp", ".h", ".cpp.in")
RESOURCE_SUFFIXES = (".txt",)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "'": "'", "\\": "\\", "0": "\0", "a": "\a"}


def unescape(body):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), body)


def literal_texts(source):
    """Yields (line, text) for each run of adjacent string literals, joined."""
    plain = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
    raw = re.compile(r'"([^(\s]*)\((.*?)\)\1"', re.S)
    i, n, line = 0, len(source), 1
    run, run_line = [], 0
    while i < n:
        c = source[i]
        if c == '"':
            is_raw = i > 0 and source[i - 1] == "R"
            m = (raw if is_raw else plain).match(source, i)
            if not m:
                i += 1
                continue
            if not run:
                run_line = line
            run.append(m.group(2) if is_raw else unescape(m.group(1)))
            line += source.count("\n", i, m.end())
            i = m.end()
            continue
        if c.isspace():
            line += c == "\n"
            i += 1
            continue
        # A header's name is no text.
        if c == "#" and re.compile(r"#\s*include\b").match(source, i):
            j = source.find("\n", i)
            i = n if j < 0 else j
            continue
        if source.startswith("//", i) or source.startswith("/*", i):
            if source[i + 1] == "/":
                j = source.find("\n", i)
            else:
                j = source.find("*/", i + 2)
                j = j + 2 if j >= 0 else -1
            j = n if j < 0 else j
            line += source.count("\n", i, j)
            i = j
            continue
        # Anything else ends a run; an encoding prefix (u8, u, U, L, R) does not.
        word = re.compile(r"\w+").match(source, i)
        if word and word.group(0) in ("u8", "u", "U", "L", "R", "u8R", "uR", "UR", "LR") and source.startswith('"', word.end()):
            i = word.end()
            continue
        if run:
            yield run_line, "".join(run)
            run = []
        if c == "'":
            m = re.compile(r"'(?:[^'\\\n]|\\.)*'").match(source, i)
            i = m.end() if m else i + 1
        else:
            i = word.end() if word else i + 1
    if run:
        yield run_line, "".join(run)


def help_texts(source):
    """Yields (line, text) for each paragraph-sized piece of an HTML page, tags left out."""
    text = re.sub(r"<!--.*?-->", lambda m: "\n" * m.group(0).count("\n"), source, flags=re.S)
    for number, piece in enumerate(text.splitlines(), 1):
        plain = html.unescape(re.sub(r"<[^>]*>", "", piece)).strip()
        if plain:
            yield number, plain


def resource_texts(source):
    for number, piece in enumerate(source.splitlines(), 1):
        yield number, piece


def sources(root):
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if LEFT_OUT & set(path.relative_to(root).parts) or not path.is_file():
                continue
            if path.name.endswith(CODE_SUFFIXES):
                yield path, literal_texts
            elif path.name.endswith(RESOURCE_SUFFIXES) and "res" in path.parts:
                yield path, resource_texts
    for path in sorted((root / "data" / "help").rglob("*.html")):
        yield path, help_texts


# The reader's own cases: a source, and the text it must find in it (None: nothing to find).
SELF_CASES = [
    ('{31, "OLE 2.0 initialization failed."},', "OLE"),
    ('x = "Please restart the "\n      "system.";', "restart the system"),
    ('x = "Please restart the " /* why */ "computer.";', "restart the computer"),
    ('x = u8"attempt the deletion using File " "Manager.";', "File Manager"),
    ('x = QStringLiteral("<N:>");', "<N:>"),
    ('{8090, "Drive %1:"},', "Drive %1:"),
    ('x = "in drive %1:. Make sure";', None),  # a letter's colon before the full stop
    ('{1204, "is in drive \\"%1:\\" and retry."},', 'drive "%1:"'),  # a mount point's name, with a letter's colon
    ('x = "ensure (\\"discforge /REGSERVER\\")..";', ')..'),
    ('// restart the system\nx = "use a file manager";', None),
    ('x = "Reader.."; y = \'"\'; z = "OLE"', "OLE"),
    ('x = "restart the " SOME_MACRO "system";', None),
    ('x = R"(missing from the registry)";', "the registry"),
    ('{8012, "CD recorder interface DLLs located."},', "DLLs"),
    ('{8049, "There is not enough conventional "\n "memory on your system"},', "conventional memory"),
    ('x = "refused: not a key of this system\'s registry";', "system's registry"),
    ('{134, "%1:"},', "%1:"),  # a list's entry: the drive's name and a letter's colon
    ('{135, "%1: %2"},', None),
    ('{1073, "%1: "},', None),
    ('#include "platform/DLL.h"\nx = "a shared library";', None),
    ('x = "or to abort  the CD creation";', "t  t"),
    ('x = "Name  Size"; y = "a sentence.  Another one";', None),  # columns, and two blanks after a full stop
]


def self_test():
    failures = []
    for source, want in SELF_CASES:
        hits = [hit for _, text in literal_texts(source) for hit in [find(text)] if hit]
        if (want is None and hits) or (want is not None and want not in hits):
            failures.append(f"self-test: {source!r} gave {hits}, wanted {want!r}")
    return failures


def main(root):
    root = pathlib.Path(root)
    found = self_test()
    for path, texts in sources(root):
        source = path.read_text(encoding="utf-8", errors="replace")
        for number, text in texts(source):
            if text in IDENTIFIERS:
                continue
            hit = find(text)
            if hit:
                shown = " ".join(text.split())[:120]
                found.append(f"{path.relative_to(root)}:{number}: {hit!r} in \"{shown}\"")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent))
