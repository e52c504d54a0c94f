// The word-parallel EDC and ECC (the ECC both with and without wide vector units) against the
// byte-at-a-time encoder (itself held to an independent encoder by the oracle tests).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/scsi/sector.h"

namespace scsi {
namespace {

TEST(SectorEncoding, FastFormsGiveTheReferenceBytes) {
  std::mt19937 rng(22);
  const SectorKind kinds[] = {SectorKind::mode1, SectorKind::mode2Form1, SectorKind::mode2Form2};
  std::vector<std::uint8_t> user(kForm2UserSize);
  for (int i = 0; i < 3000; ++i) {
    const SectorKind kind = kinds[i % 3];
    // Runs of zeros, of 0xFF, single bits and noise: parity and EDC carries in every byte lane.
    const int pattern = (i / 3) % 4;
    for (std::size_t k = 0; k < user.size(); ++k) {
      const std::uint8_t noise = static_cast<std::uint8_t>(rng());
      user[k] = pattern == 0   ? 0
                : pattern == 1 ? 0xFF
                : pattern == 2 ? std::uint8_t((k == std::size_t(i) % user.size()) << (i % 8))
                               : noise;
    }
    const std::int32_t lba = i % 5 == 0 ? static_cast<std::int32_t>(rng() % 450000) - 150 : i;
    const std::array<std::uint8_t, 4> sub = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
                                             std::uint8_t(rng())};
    // Now and then a short span, which is zero-padded.
    const std::size_t userSize = i % 7 == 0 ? static_cast<std::size_t>(rng() % user.size()) : user.size();
    std::array<std::uint8_t, kRawSectorSize> fast{}, slow{};
    encodeSector(kind, lba, std::span(user).first(userSize), fast, sub);
    reference::encodeSector(kind, lba, std::span(user).first(userSize), slow, sub);
    ASSERT_EQ(std::memcmp(fast.data(), slow.data(), kRawSectorSize), 0) << "sector " << i;
    // The user bytes already where the sector keeps them (a recorder's buffer): the same sector.
    std::array<std::uint8_t, kRawSectorSize> inPlace;
    inPlace.fill(0xA5);
    const std::size_t userAt = kind == SectorKind::mode1 ? 16 : 24;
    std::memcpy(inPlace.data() + userAt, user.data(), userSize);
    encodeSector(kind, lba, {inPlace.data() + userAt, userSize}, inPlace, sub);
    ASSERT_EQ(std::memcmp(inPlace.data(), slow.data(), kRawSectorSize), 0) << "sector " << i << " in place";

    // ECC over whatever bytes stand in the sector, and EDC over every length and seed.
    for (std::size_t k = 12; k < kRawSectorSize; k += 1 + rng() % 64) fast[k] = static_cast<std::uint8_t>(rng());
    slow = fast;
    std::array<std::uint8_t, kRawSectorSize> lanes = fast;
    computeEcc(fast);
    portable::computeEcc(lanes);
    reference::computeEcc(slow);
    ASSERT_EQ(std::memcmp(fast.data(), slow.data(), kRawSectorSize), 0) << "ECC of sector " << i;
    ASSERT_EQ(std::memcmp(lanes.data(), slow.data(), kRawSectorSize), 0) << "portable ECC of sector " << i;
    const std::size_t from = rng() % 64, length = rng() % (kRawSectorSize - from);
    const std::uint32_t seed = static_cast<std::uint32_t>(rng());
    ASSERT_EQ(computeEdc({fast.data() + from, length}, seed), reference::computeEdc({fast.data() + from, length}, seed))
        << "EDC of " << length << " bytes";
  }
}

}  // namespace
}  // namespace scsi
