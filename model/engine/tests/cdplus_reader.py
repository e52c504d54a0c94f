# An independent reader of the CD Plus files: INFO.CDP and SUB_INFO.xx, one line per field group.
import struct
import sys


def zeros(b):
    return "zeros" if b == bytes(len(b)) else "nonzero"


def info(b):
    ident, ver, prod, n1, n2, n = struct.unpack(">8s4s16sHHB", b[:33])
    print("info", len(b), ident.decode(), ver.decode(), prod.hex(), n1, n2, n, zeros(b[33:48]))
    for i in range(n):
        code, block, size = struct.unpack(">2sII", b[48 + 10 * i:58 + 10 * i])
        print("country", code.decode(), block, size)
    print("tail", zeros(b[48 + 10 * n:]))


def sub(b):
    ident, ver, third, count = struct.unpack(">8s4s32sH", b[:46])
    print("sub", len(b), ident.decode(), ver.decode(), third.rstrip(b"\0").decode(), count)
    at = 46
    while at < len(b):
        kind, length = struct.unpack(">BB", b[at:at + 2])
        text = b[at + 2:at + 2 + length]
        at += 2 + length
        pad = "-"
        if length % 2:
            pad = "pad%d" % b[at]
            at += 1
        shown = text.hex() if kind in (48, 65, 67) else text.decode("latin-1")
        print("packet", kind, length, pad, shown)


for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = f.read()
    (info if data[:8] == b"CD_PLUS " else sub)(data)
