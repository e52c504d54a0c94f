// Raw sectors against an independent encoder written from the standard's own description: the
// parity solved from the P and Q check matrices over GF(2^8), the EDC bit by bit from its
// polynomial.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "platform/scsi/sector.h"

namespace scsi {
namespace {

using platform::testing::TempDir;

// Each line of the list file holds five fields split on blanks: kind, block address, sub-header in
// hex, user file and raw file. parity() works because p0 ^ p1 = a and 2*p0 ^ p1 = b, so combining
// them leaves 3*p0 = a ^ b, which INV, the inverse of 3, solves. A user file must hold exactly
// 2048 or 2324 bytes, since a slice assignment of another length would resize the sector.
constexpr const char* kOracle = R"PY(
import sys
def gmul(a, b):
    r = 0
    while b:
        if b & 1: r ^= a
        a <<= 1
        if a & 0x100: a ^= 0x11D
        b >>= 1
    return r
def ginv(a):
    for x in range(1, 256):
        if gmul(a, x) == 1: return x
ALPHA = 2
def apow(n):
    r = 1
    for _ in range(n): r = gmul(r, ALPHA)
    return r
INV = ginv(ALPHA ^ 1)
def parity(data):
    # Solve sum(v) = 0 and sum(alpha^(n-1-i) v_i) = 0 for the last two symbols of n = len(data)+2.
    n = len(data) + 2
    a = 0; b = 0
    for i, d in enumerate(data):
        a ^= d; b ^= gmul(apow(n - 1 - i), d)
    p0 = gmul(a ^ b, INV)
    return p0, a ^ p0
def edc(bs):
    crc = 0
    for byte in bs:
        for bit in range(8):
            fb = (crc ^ (byte >> bit)) & 1
            crc >>= 1
            if fb: crc ^= 0xD8018001  # reflected (x^16+x^15+x^2+1)(x^16+x^2+x+1)
    return crc
def bcd(v): return (v // 10) << 4 | v % 10
def ecc(s):
    # Bytes 12..2351 as 1170 16-bit words S(n): byte 12+2n and 12+2n+1 form two planes.
    for plane in (0, 1):
        S = lambda n: s[12 + 2 * n + plane]
        for Np in range(43):
            col = [S(43 * Mp + Np) for Mp in range(24)]
            p0, p1 = parity(col)
            s[12 + 2 * (1032 + Np) + plane] = p0
            s[12 + 2 * (1075 + Np) + plane] = p1
        for Nq in range(26):
            diag = [S((44 * Mq + 43 * Nq) % 1118) for Mq in range(43)]
            q0, q1 = parity(diag)
            s[12 + 2 * (1118 + Nq) + plane] = q0
            s[12 + 2 * (1144 + Nq) + plane] = q1
def encode(kind, lba, sub, user):
    s = bytearray(2352)
    s[0:12] = b'\x00' + b'\xff' * 10 + b'\x00'
    f = lba + 150
    s[12:15] = bytes([bcd(f // 4500), bcd(f // 75 % 60), bcd(f % 75)])
    if kind == 'mode1':
        s[15] = 1; s[16:2064] = user
        s[2064:2068] = edc(s[0:2064]).to_bytes(4, 'little')
        ecc(s)
    else:
        s[15] = 2
        sub = bytearray(sub)
        if kind == 'form2': sub[2] |= 0x20
        else: sub[2] &= ~0x20 & 0xFF
        s[16:20] = sub; s[20:24] = sub
        if kind == 'form2':
            s[24:2348] = user
            s[2348:2352] = edc(s[16:2348]).to_bytes(4, 'little')
        else:
            s[24:2072] = user
            s[2072:2076] = edc(s[16:2072]).to_bytes(4, 'little')
            head = bytes(s[12:16]); s[12:16] = b'\0\0\0\0'
            ecc(s); s[12:16] = head
    return bytes(s)
bad = 0
for line in open(sys.argv[1]):
    kind, lba, sub, userfile, rawfile = line.split()
    want = encode(kind, int(lba), bytes.fromhex(sub), open(userfile, 'rb').read())
    got = open(rawfile, 'rb').read()
    if want != got:
        first = next(i for i in range(2352) if want[i] != got[i])
        print(f"{rawfile}: first difference at byte {first}")
        bad += 1
print("mismatches", bad)
sys.exit(1 if bad else 0)
)PY";

// name picks the branch in the script and kind the one in encodeSector, so the two must agree in
// each row. The script takes a name other than mode1 or form2 as Form 1.
struct Case {
  const char* name;
  SectorKind kind;
  std::int32_t lba;
  std::array<std::uint8_t, 4> subheader;
  int pattern;  // 0 zeros, 1 counting, 2 pseudo-random, 3 all 0xFF
};

TEST(SectorOracle, MatchesIndependentEncoder) {
  REQUIRE_TOOL(python, "python3");
  // The addresses exercise the header's minute, second and frame digits, after 150 is added: 4499
  // gives 4649, or 01:01:74, and 449000 gives 449150, or 99:48:50. The last row has the form bit
  // clear, so both encoders have to set it, 0x00 becoming 0x20.
  const Case cases[] = {
      {"mode1", SectorKind::mode1, 0, {}, 0},
      {"mode1", SectorKind::mode1, 16, {}, 1},
      {"mode1", SectorKind::mode1, 333000, {}, 2},
      {"mode1", SectorKind::mode1, 4499, {}, 3},
      {"form1", SectorKind::mode2Form1, 0, {0, 0, 0x08, 0}, 0},
      {"form1", SectorKind::mode2Form1, 12345, {1, 2, 0x89, 0}, 2},
      {"form1", SectorKind::mode2Form1, 74, {0, 0, 0x28, 0}, 1},  // form bit cleared
      {"form2", SectorKind::mode2Form2, 150, {1, 1, 0x64, 0x0F}, 2},
      {"form2", SectorKind::mode2Form2, 449000, {0, 0, 0x20, 0}, 3},
      {"form2", SectorKind::mode2Form2, 1, {0, 0, 0, 0}, 0},
  };
  TempDir dir;
  std::string list;
  // Runs on from case to case, so the two pseudo-random sectors differ, yet starts from a fixed
  // value, so a failure repeats.
  std::uint32_t seed = 7;
  int i = 0;
  for (const Case& c : cases) {
    const std::size_t n = c.kind == SectorKind::mode2Form2 ? kForm2UserSize : kMode1UserSize;
    std::vector<std::uint8_t> user(n);
    for (std::size_t k = 0; k < n; ++k) {
      // Unsigned arithmetic wraps at 32 bits. Bits 16 to 23 are used below because the low bits of
      // such a generator repeat quickly.
      seed = seed * 1103515245u + 12345u;
      user[k] = c.pattern == 0   ? 0
                : c.pattern == 1 ? std::uint8_t(k)
                : c.pattern == 2 ? std::uint8_t(seed >> 16)
                                 : 0xFF;
    }
    std::array<std::uint8_t, kRawSectorSize> raw{};
    encodeSector(c.kind, c.lba, user, raw, c.subheader);
    // i keeps the files apart, and the script prints the raw file's name when bytes differ, so r3
    // points at the fourth case.
    const std::string u = (dir / ("u" + std::to_string(i))).string(), r = (dir / ("r" + std::to_string(i))).string();
    platform::testing::writeFile(u, user);
    platform::testing::writeFile(r, {raw.begin(), raw.end()});
    char sub[9];
    // The sub-header goes out as given, before the form bit is adjusted: {0, 0, 0x28, 0} is
    // written as 00002800 and each side clears the bit itself. Mode 1 rows still write eight
    // zeros, because the script unpacks five fields.
    std::snprintf(sub, sizeof sub, "%02x%02x%02x%02x", c.subheader[0], c.subheader[1], c.subheader[2], c.subheader[3]);
    list += std::string(c.name) + " " + std::to_string(c.lba) + " " + sub + " " + u + " " + r + "\n";
    ++i;
  }
  platform::testing::writeFile(dir / "list", {list.begin(), list.end()});
  // strlen leaves the terminating null out of the script file.
  platform::testing::writeFile(dir / "oracle.py", {kOracle, kOracle + std::strlen(kOracle)});
  std::string out;
  EXPECT_EQ(platform::testing::runTool({python, (dir / "oracle.py").string(), (dir / "list").string()}, &out), 0)
      << out;
  // Shows that the script got through the whole list to its closing line.
  EXPECT_NE(out.find("mismatches 0"), std::string::npos) << out;
}

}  // namespace
}  // namespace scsi
