#include "platform/scsi/sector.h"

#include <algorithm>
#include <cstring>

namespace scsi {
namespace {

struct Tables {
  std::uint32_t edc[8][256];  // slicing by eight: edc[k] advances a byte k places further on
  std::uint8_t eccF[256];  // multiply by alpha
  std::uint8_t eccB[256];  // divide by (alpha + 1)
  Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
      edc[0][i] = e;
      const std::uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      eccF[i] = static_cast<std::uint8_t>(f);
      eccB[i ^ f] = static_cast<std::uint8_t>(i);
    }
    for (int k = 1; k < 8; ++k)
      for (std::uint32_t i = 0; i < 256; ++i) edc[k][i] = (edc[k - 1][i] >> 8) ^ edc[0][edc[k - 1][i] & 0xFF];
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// Reed-Solomon parity over the sector seen as two interleaved byte planes: `majorCount` code words
// of `minorCount` symbols; symbol `minor` of word `major` sits at index(major, minor). The words are
// worked on side by side, a row at a time, so their table look-ups do not wait on each other.
template <std::size_t kMajor, std::size_t kMinor>
void eccBlock(const std::uint8_t* src, const std::uint16_t (&index)[kMinor][kMajor], std::uint8_t* dest) {
  const Tables& t = tables();
  std::uint8_t a[kMajor] = {}, b[kMajor] = {};
  for (std::size_t minor = 0; minor < kMinor; ++minor) {
    const std::uint16_t* row = index[minor];
    for (std::size_t major = 0; major < kMajor; ++major) {
      const std::uint8_t v = src[row[major]];
      a[major] = t.eccF[a[major] ^ v];
      b[major] ^= v;
    }
  }
  for (std::size_t major = 0; major < kMajor; ++major) {
    const std::uint8_t p = t.eccB[t.eccF[a[major]] ^ b[major]];
    dest[major] = p;
    dest[major + kMajor] = static_cast<std::uint8_t>(p ^ b[major]);
  }
}

// P: 86 columns of 24 symbols; Q: 52 diagonals of 43 symbols over the data and P parity.
struct EccIndex {
  std::uint16_t p[24][86];
  std::uint16_t q[43][52];
  EccIndex() {
    for (std::size_t major = 0; major < 86; ++major)
      for (std::size_t minor = 0; minor < 24; ++minor) p[minor][major] = static_cast<std::uint16_t>(major + 86 * minor);
    for (std::size_t major = 0; major < 52; ++major)
      for (std::size_t minor = 0; minor < 43; ++minor)
        q[minor][major] = static_cast<std::uint16_t>(((major >> 1) * 86 + (major & 1) + minor * 88) % (52 * 43));
  }
};
const EccIndex& eccIndex() {
  static const EccIndex e;
  return e;
}

void putEdc(std::uint8_t* at, std::uint32_t edc) {
  at[0] = static_cast<std::uint8_t>(edc);
  at[1] = static_cast<std::uint8_t>(edc >> 8);
  at[2] = static_cast<std::uint8_t>(edc >> 16);
  at[3] = static_cast<std::uint8_t>(edc >> 24);
}

}  // namespace

Msf lbaToMsf(std::int32_t lba) {
  std::int32_t f = std::max<std::int32_t>(lba + kMsfOffset, 0);
  Msf m;
  m.minute = static_cast<std::uint8_t>(std::min<std::int32_t>(f / (60 * 75), 255));
  m.second = static_cast<std::uint8_t>((f / 75) % 60);
  m.frame = static_cast<std::uint8_t>(f % 75);
  return m;
}

std::int32_t msfToLba(Msf m) { return (m.minute * 60 + m.second) * 75 + m.frame - kMsfOffset; }

std::uint32_t computeEdc(std::span<const std::uint8_t> bytes, std::uint32_t edc) {
  const auto& t = tables().edc;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    edc ^= std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    edc = t[7][edc & 0xFF] ^ t[6][(edc >> 8) & 0xFF] ^ t[5][(edc >> 16) & 0xFF] ^ t[4][edc >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) edc = (edc >> 8) ^ t[0][(edc ^ *p) & 0xFF];
  return edc;
}

void computeEcc(std::span<std::uint8_t, kRawSectorSize> s) {
  std::uint8_t* p = s.data();
  const EccIndex& e = eccIndex();
  eccBlock<86, 24>(p + 12, e.p, p + 2076);
  eccBlock<52, 43>(p + 12, e.q, p + 2248);
}

void encodeSector(SectorKind kind, std::int32_t lba, std::span<const std::uint8_t> user,
                  std::span<std::uint8_t, kRawSectorSize> out, std::array<std::uint8_t, 4> subheader) {
  std::uint8_t* p = out.data();
  auto copyUser = [&](std::size_t at, std::size_t n) {
    const std::size_t k = std::min(n, user.size());
    if (k) std::memcpy(p + at, user.data(), k);
    std::memset(p + at + k, 0, n - k);
  };
  if (kind == SectorKind::audio) {
    copyUser(0, kRawSectorSize);
    return;
  }
  static const std::uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::memcpy(p, kSync, 12);
  const Msf m = lbaToMsf(lba);
  p[12] = toBcd(m.minute);
  p[13] = toBcd(m.second);
  p[14] = toBcd(m.frame);
  p[15] = kind == SectorKind::mode1 ? 1 : 2;
  switch (kind) {
    case SectorKind::mode1:
      copyUser(16, kMode1UserSize);
      putEdc(p + 2064, computeEdc({p, 2064}));
      std::memset(p + 2068, 0, 8);
      computeEcc(out);
      break;
    case SectorKind::mode2Formless:
      copyUser(16, kMode2FormlessUserSize);
      break;
    case SectorKind::mode2Form1:
    case SectorKind::mode2Form2: {
      const bool form2 = kind == SectorKind::mode2Form2;
      subheader[2] = static_cast<std::uint8_t>(form2 ? (subheader[2] | 0x20) : (subheader[2] & ~0x20));
      std::memcpy(p + 16, subheader.data(), 4);
      std::memcpy(p + 20, subheader.data(), 4);
      if (form2) {
        copyUser(24, kForm2UserSize);
        putEdc(p + 2348, computeEdc({p + 16, 2332}));
      } else {
        copyUser(24, kMode1UserSize);
        putEdc(p + 2072, computeEdc({p + 16, 2056}));
        // The header takes no part in a Form 1 sector's parity.
        std::uint8_t header[4];
        std::memcpy(header, p + 12, 4);
        std::memset(p + 12, 0, 4);
        computeEcc(out);
        std::memcpy(p + 12, header, 4);
      }
      break;
    }
    case SectorKind::audio:
      break;
  }
}

UserSpan userDataOf(std::span<const std::uint8_t, kRawSectorSize> raw, TrackMode mode) {
  switch (mode) {
    case TrackMode::audio: return {0, kRawSectorSize, SectorKind::audio};
    case TrackMode::mode1: return {16, kMode1UserSize, SectorKind::mode1};
    case TrackMode::mode2Formless: return {16, kMode2FormlessUserSize, SectorKind::mode2Formless};
    case TrackMode::mode2Xa: break;
  }
  if (raw[18] & 0x20) return {24, kForm2UserSize, SectorKind::mode2Form2};
  return {24, kMode1UserSize, SectorKind::mode2Form1};
}

}  // namespace scsi
