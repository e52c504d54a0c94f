#!/usr/bin/env python3
"""Fails when a text the programs show tells a Linux user to do what only Windows has.

Scans the string literals of the programs' sources (tests, fuzz targets and the remover's record
of Windows registry paths left out) for instructions such as "restart Windows" or "the Control
Panel". Texts that describe rather than instruct ("Windows Bitmap", "a Windows long file name")
are not matched."""
import pathlib
import re
import sys

INSTRUCTIONS = [
    r"restart\s+Windows", r"closing Windows", r"other Windows applications", r"Windows Explorer",
    r"from Explorer", r"Control Panel", r"CONFIG\.SYS", r"AUTOEXEC\.BAT", r"system registry",
    r"MCI (Sound )?driver", r"OLE [Ee]rror", r"\w+\.dll\b", r"Start menu", r"My Computer",
]
PATTERN = re.compile("|".join(INSTRUCTIONS), re.IGNORECASE)
LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')
FOLDERS = ["apps", "model", "ui", "plugins", "formats", "platform"]
# A data source's name in the scanner protocol is an identifier other programs match, not a text a
# user reads.
IDENTIFIERS = {'"SCANSRC.DLL"'}


def main(root):
    found = []
    for folder in FOLDERS:
        for path in sorted((pathlib.Path(root) / folder).rglob("*.cpp")):
            if {"tests", "fuzz", "testing"} & set(path.parts):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                code = line.split("//", 1)[0] if not line.lstrip().startswith('"') else line
                for literal in LITERAL.findall(code):
                    if literal in IDENTIFIERS:
                        continue
                    match = PATTERN.search(literal)
                    if match:
                        found.append(f"{path.relative_to(root)}:{number}: {match.group(0)!r} in {literal[:100]}")
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent))
