#include "platform/scsi/sector.h"

#include <algorithm>
#include <cstring>

namespace scsi {
namespace {

struct Tables {
  std::uint32_t edc[256];
  std::uint8_t eccF[256];  // multiply by alpha
  std::uint8_t eccB[256];  // divide by (alpha + 1)
  Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t e = i;
      for (int k = 0; k < 8; ++k) e = (e >> 1) ^ ((e & 1) ? 0xD8018001u : 0);
      edc[i] = e;
      const std::uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      eccF[i] = static_cast<std::uint8_t>(f);
      eccB[i ^ f] = static_cast<std::uint8_t>(i);
    }
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// One set of Reed-Solomon parity bytes over the sector seen as two interleaved byte planes.
void eccBlock(const std::uint8_t* src, std::size_t majorCount, std::size_t minorCount,
              std::size_t majorMult, std::size_t minorInc, std::uint8_t* dest) {
  const Tables& t = tables();
  const std::size_t size = majorCount * minorCount;
  for (std::size_t major = 0; major < majorCount; ++major) {
    std::size_t index = (major >> 1) * majorMult + (major & 1);
    std::uint8_t a = 0, b = 0;
    for (std::size_t minor = 0; minor < minorCount; ++minor) {
      const std::uint8_t v = src[index];
      index += minorInc;
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = t.eccF[a];
    }
    a = t.eccB[t.eccF[a] ^ b];
    dest[major] = a;
    dest[major + majorCount] = static_cast<std::uint8_t>(a ^ b);
  }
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
  const Tables& t = tables();
  for (std::uint8_t b : bytes) edc = (edc >> 8) ^ t.edc[(edc ^ b) & 0xFF];
  return edc;
}

void computeEcc(std::span<std::uint8_t, kRawSectorSize> s) {
  std::uint8_t* p = s.data();
  eccBlock(p + 12, 86, 24, 2, 86, p + 2076);   // P: 86 columns of 24
  eccBlock(p + 12, 52, 43, 86, 88, p + 2248);  // Q: 52 diagonals of 43 (P parity included)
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
