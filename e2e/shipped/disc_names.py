#!/usr/bin/python3
"""Reads one tree of a disc image with pycdlib and prints, one a line:
  F <md5> <path>   every file, its bytes read from its extent;
  E <why>          every identifier that breaks the tree's rules.

disc_names.py IMAGE iso CONVENTION   the ISO 9660 tree; CONVENTION 0 MS-DOS 8.3, 1 ISO 9660 8.3,
                                      2 long names of up to 30 characters
disc_names.py IMAGE joliet            the Joliet tree

The rules are written here from the file systems' own terms, not taken from the program judged:
ISO 9660 file identifiers are NAME.EXT;VERSION (one '.', at most one ';', a version of 1 to 32767),
directories carry no version; the character sets and lengths are the conventions'. Joliet names
hold at most 64 UCS-2 units before the version and none of * / : ; ? \\ or a control character,
and are not dots alone (readers drop a name's final dots and take "." and ".." for folders);
no two entries of a directory are one name for a reader that folds case.
"""
import hashlib
import re
import sys

import pycdlib

DOS_FORBIDDEN = set(b'"*,./:;<=>?[\\]')
JOLIET_FORBIDDEN = set('*/:;?\\')


def iso_chars_ok(part, convention):
    for b in part:
        if convention == 1:
            if not (0x41 <= b <= 0x5A or 0x30 <= b <= 0x39 or b == 0x5F):
                return False
        else:
            if 0x61 <= b <= 0x7A:  # names are upper case
                return False
            if b == 0x20 and convention == 2:
                continue
            if b < 33 or b in DOS_FORBIDDEN:
                return False
    return True


def iso_problem(ident, is_dir, convention):
    if is_dir:
        if b';' in ident:
            return 'a directory with a version'
        base, dot, ext = ident.partition(b'.')
        if not base or b'.' in ext:
            return 'no name before the dot, or two dots'
        if ident.endswith(b'.'):
            return 'a final dot: a directory identifier has no separator'
        if convention == 1 and (dot or len(base) > 8):
            return 'more than 8 characters or an extension'
        if convention == 0 and (len(base) > 8 or len(ext) > 3):
            return 'longer than 8.3'
        if convention == 2 and (len(base) + len(ext) > 30 or ident[:1] == b' ' or ident[-1:] == b' '):
            return 'longer than 30, or a blank at an end'
        if not iso_chars_ok(base, convention) or not iso_chars_ok(ext, convention):
            return 'a character outside the set'
        return None
    # The version may be left off (the Joliet generator's notice file; "add file version" off).
    m = re.fullmatch(rb'([^;]*)\.([^;.]*)(;([0-9]+))?', ident, re.S)
    if not m:
        return 'not NAME.EXT;VERSION'
    base, ext, version = m.group(1), m.group(2), int(m.group(4) or 1)
    if b'.' in base:
        return 'two dots'
    if not base and not ext:
        return 'neither name nor extension'
    if not 1 <= version <= 32767:
        return 'version out of range'
    if convention == 2:
        name = ident.split(b';')[0]
        if len(base) + len(ext) > 29 or name[:1] == b' ' or name[-1:] == b' ':
            return 'longer than 29, or a blank at an end'
    elif len(base) > 8 or len(ext) > 3:
        return 'longer than 8.3'
    if not iso_chars_ok(base, convention) or not iso_chars_ok(ext, convention):
        return 'a character outside the set'
    return None


def joliet_problem(name, is_dir):
    text = name
    if ';' in name:
        if is_dir:
            return 'a directory with a version'
        text, _, version = name.rpartition(';')
        if not version.isdigit() or not 1 <= int(version) <= 32767:
            return 'not NAME;VERSION'
    if not text:
        return 'empty'
    if not text.strip('.'):
        return 'dots alone: a reader takes it for a folder or its parent'
    if len(text.encode('utf-16-be')) // 2 > 64:
        return 'longer than 64'
    for ch in text:
        if ch in JOLIET_FORBIDDEN or ord(ch) < 32:
            return 'a forbidden character %r' % ch
    return None


def main():
    image, tree = sys.argv[1], sys.argv[2]
    convention = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    iso = pycdlib.PyCdlib()
    iso.open(image)
    with open(image, 'rb') as f:
        disc = f.read()
    if tree == 'joliet':
        if not iso.has_joliet():
            print('E no Joliet tree')
            return
        root = iso.get_record(joliet_path='/')
    else:
        root = iso.get_record(iso_path='/')

    def walk(record, path):
        seen = {}
        for child in record.children:
            if child.is_dot() or child.is_dotdot():
                continue
            raw = child.file_identifier()
            if tree == 'joliet':
                name = raw.decode('utf-16-be', 'surrogatepass')
                why = joliet_problem(name, child.is_dir())
                key = name.rpartition(';')[0] if ';' in name and not child.is_dir() else name
                key = key.casefold()
            else:
                name = raw.decode('latin-1')
                why = iso_problem(raw, child.is_dir(), convention)
                key = raw.split(b';')[0].rstrip(b'.').upper()
            shown = path + '/' + name
            if why:
                print('E %s: %s' % (shown.encode('unicode_escape').decode(), why))
            if key in seen:
                print('E %s: one name with %s' % (shown.encode('unicode_escape').decode(), seen[key]))
            seen[key] = shown.encode('unicode_escape').decode()
            if child.is_dir():
                walk(child, shown)
            else:
                start = child.extent_location() * 2048
                data = disc[start:start + child.get_data_length()]
                print('F %s %s' % (hashlib.md5(data).hexdigest(), shown.encode('unicode_escape').decode()))

    walk(root, '')
    iso.close()


if __name__ == '__main__':
    main()
