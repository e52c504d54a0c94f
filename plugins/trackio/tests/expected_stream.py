#!/usr/bin/env python3
"""The bytes a track writer should receive for a file list, computed from the list alone.

Usage: expected_stream.py LIST.json OUT.bin
LIST.json: {"xa": bool, "ext": int, "entries": [{"path", "start", "end", "pad", "flags", "sub": [4]}]}
"""
import json
import sys


def source_bytes(e):
    try:
        with open(e["path"], "rb") as f:
            f.seek(e["start"])
            data = f.read(e["end"] - e["start"])
        if len(data) == e["end"] - e["start"]:
            return data, False
    except OSError:
        pass
    return None, True


def xa_block(sub, data, piece, reserved):
    return bytes(sub) + bytes(sub) + data + bytes(piece - len(data)) + bytes(reserved)


def main():
    listing = json.load(open(sys.argv[1]))
    out = bytearray()
    for e in listing["entries"]:
        data, missing = source_bytes(e)
        length = e["end"] - e["start"]
        if not listing["xa"]:
            out += bytes(length) if missing else data
            out += bytes(max(0, e["pad"] - e["end"]))
            continue
        sub = list(e["sub"])
        form2 = bool(sub[2] & 0x20)
        piece = 2324 if form2 else 2048
        reserved = (276 if listing["ext"] & 2 and not form2 else 0) + (4 if listing["ext"] & 4 else 0)
        mark = not (e["flags"] & 0x10)
        blocks = []
        if e["flags"] & 0x08:
            body = bytes(length) if missing else data
            for i in range(0, len(body), piece):
                blocks.append(bytearray(xa_block(sub, body[i:i + piece], piece, reserved)))
            if mark and e["pad"] == e["end"] and blocks:
                blocks[-1][2] |= 0x81
                blocks[-1][6] |= 0x81
            out += b"".join(blocks)
        else:
            body = bytes(length) if missing else data
            # Whole sectors of the file take the reserved room too; a partial last one does not.
            sector = 8 + piece
            whole = len(body) // sector * sector if reserved else 0
            for i in range(0, whole, sector):
                out += body[i:i + sector] + bytes(reserved)
            out += body[whole:]
        pad = max(0, e["pad"] - e["end"])
        full, rest = divmod(pad, piece)
        padding = [bytearray(xa_block(sub, b"", piece, reserved)) for _ in range(full)]
        if mark and padding and rest == 0:
            padding[-1][2] |= 0x81
            padding[-1][6] |= 0x81
        out += b"".join(padding) + bytes(rest)
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
