#!/usr/bin/python3
"""Reads the Video CD 2.0 files of a \\VCD folder the way a player does and prints what it found as
JSON: the information file, the entry points, the list-id offsets and every list the offsets lead to."""
import json
import struct
import sys
import os


def bcd(b):
    if (b >> 4) > 9 or (b & 15) > 9:
        raise ValueError("bad BCD byte %02x" % b)
    return (b >> 4) * 10 + (b & 15)


def msf_sector(m, s, f):
    return (bcd(m) * 60 + bcd(s)) * 75 + bcd(f) - 150


def info(data):
    assert len(data) == 2048, len(data)
    ident, version, profile, album, vols, vol, pal, flags, psd_size = struct.unpack(">8sBB16sHH13sBI", data[:48])
    assert ident == b"VIDEO_CD", ident
    m, s, f = data[48:51]
    mult, max_lid, segs = struct.unpack(">BHH", data[51:56])
    assert segs <= 1980
    pal_tracks = [i + 1 for i in range(13 * 8) if pal[i // 8] >> (i % 8) & 1]
    return {"version": version, "album": album.rstrip(b"\0").decode("latin-1"), "volumes": vols, "volume": vol,
            "pal_tracks": pal_tracks, "restriction": flags >> 1 & 3, "psd_size": psd_size,
            "first_segment": msf_sector(m, s, f) if (m, s, f) != (0, 0, 0) else None, "offset_multiplier": mult,
            "max_lid": max_lid, "segments": list(data[56:56 + segs])}


def entries(data):
    assert len(data) == 2048
    ident, version, profile, count = struct.unpack(">8sBBH", data[:12])
    assert ident == b"ENTRYVCD" and count <= 500
    out = []
    for i in range(count):
        t, m, s, f = data[12 + 4 * i:16 + 4 * i]
        out.append({"track": bcd(t), "sector": msf_sector(m, s, f)})
    return {"version": version, "entries": out}


def psd(lot_data, psd_data, max_lid):
    assert len(lot_data) == 65536
    lot = struct.unpack(">32768H", lot_data)
    lists = {}
    for lid in range(1, max_lid + 2):
        ofs = lot[lid]
        if ofs == 0xFFFF:
            continue
        at = ofs * 8
        kind = psd_data[at]
        if kind == 0x10:
            noi, lid_, prev, nxt, ret, ptime, wtime, atime = struct.unpack(">BHHHHHBB", psd_data[at + 1:at + 14])
            items = list(struct.unpack(">%dH" % noi, psd_data[at + 14:at + 14 + 2 * noi]))
            lists[lid] = {"kind": "play", "lid": lid_ & 0x7FFF, "prev": prev, "next": nxt, "return": ret,
                          "wait": wtime, "autowait": atime, "items": items}
        elif kind == 0x18:
            flags, nos, bsn, lid_, prev, nxt, ret, dflt, tmo, totime, loop, item = struct.unpack(
                ">BBBHHHHHHBBH", psd_data[at + 1:at + 20])
            sel = list(struct.unpack(">%dH" % nos, psd_data[at + 20:at + 20 + 2 * nos]))
            lists[lid] = {"kind": "selection", "lid": lid_ & 0x7FFF, "base": bsn, "prev": prev, "next": nxt,
                          "return": ret, "default": dflt, "timeout": tmo, "wait": totime, "loop": loop,
                          "item": item, "selections": sel}
        elif kind == 0x1F:
            lists[lid] = {"kind": "end"}
        else:
            raise ValueError("unknown descriptor %02x at %d" % (kind, at))
    return {"lot0": lot[0], "lists": {str(k): v for k, v in lists.items()}}


def main(folder):
    def read(name):
        p = os.path.join(folder, name)
        return open(p, "rb").read() if os.path.exists(p) else None
    out = {"info": info(read("INFO.VCD")), "entries": entries(read("ENTRIES.VCD"))}
    psd_data = read("PSD.VCD")
    assert len(psd_data or b"") == out["info"]["psd_size"]
    if psd_data:
        out["psd"] = psd(read("LOT.VCD"), psd_data, out["info"]["max_lid"])
    json.dump(out, sys.stdout, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1])
