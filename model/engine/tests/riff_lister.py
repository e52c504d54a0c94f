# An independent reader of disc image files for the tests: walks the top-level RIFF chunks and
# prints what it finds, one item per line. Usage: riff_lister.py IMAGE
import struct
import sys

data = open(sys.argv[1], 'rb').read()
forms = []
pos = 0
while pos + 12 <= len(data):
    ckid, size, ftype = struct.unpack_from('<4sI4s', data, pos)
    if ckid != b'RIFF':
        print('bad-chunk', pos)
        break
    body = data[pos + 12:pos + 8 + size]
    ftype = ftype.decode('latin-1')
    print('form', ftype.replace(' ', '_'), pos + 8, size)
    forms.append((ftype, pos + 8, size))
    if ftype == 'imag':
        recsize, = struct.unpack_from('<H', body, 0)
        text = body[2:].split(b'\0')[0].decode('latin-1')
        print('header', recsize, text)
    elif ftype == 'disc':
        s, ns, nt, l1, s2, dtype = struct.unpack_from('<HHHHII', body, 0)
        name = body[16:16 + l1].decode('latin-1')
        artist = body[16 + l1:s].split(b'\0')[0].decode('latin-1') if s > 16 + l1 else ''
        print('disc', s, ns, nt, l1, s2, dtype, name + '|' + artist)
        at = s
        for _ in range(ns):
            size_, ntracks, ver, close, fmt, res = struct.unpack_from('<HHHIII', body, at)
            print('session', size_, ntracks, ver, close, fmt, res)
            at += 18
            for _ in range(ntracks):
                tsize, _res, length = struct.unpack_from('<HHI', body, at)
                ver, ttype, ctl, rl, block, w1, w2, flag = struct.unpack_from('<HIIIHHHB', body, at + 8)
                name = body[at + 29:at + tsize - 3].split(b'\0')[0].decode('latin-1') if tsize != 32 else ''
                print('track', tsize, length, ver, ttype, ctl, rl, block, w1, w2, flag, name or '-')
                at += tsize
        print('disc-end', at, len(body))
    elif ftype == 'ofs ':
        n, = struct.unpack_from('<H', body, 0)
        print('entries', n)
        at = 2
        for _ in range(n):
            eid, esize, etype, eoff, eflags, nrec = struct.unpack_from('<4sI4sIIH', body, at)
            match = any(f[0] == etype.decode('latin-1') and f[1] == eoff and f[2] == esize for f in forms)
            print('entry', eid.decode('latin-1'), esize, etype.decode('latin-1'), eoff, eflags, nrec,
                  'match' if match else 'nomatch')
            at += 22
            for _ in range(nrec):
                print('rec', *struct.unpack_from('<IIII', body, at))
                at += 16
    pos += 8 + size + (size & 1)
print('end', pos, len(data))
