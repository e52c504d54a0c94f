// An ISO image exported as BIN/CUE in one pass, its chunks encoded on several threads, against the
// byte-at-a-time encoder and against loading the image and exporting the disc.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/core/testing/test_env.h"
#include "platform/scsi/disc_image.h"
#include "platform/scsi/sector.h"

namespace scsi {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;

TEST(IsoExport, OnePassMatchesTheReferenceEncoder) {
  TempDir dir;
  // Not a whole number of the exporter's chunks, so the last chunk is a short one.
  const std::uint32_t blocks = 2 * 512 + 77;
  std::vector<std::uint8_t> iso(std::size_t(blocks) * kMode1UserSize);
  std::mt19937 rng(7);
  for (auto& b : iso) b = static_cast<std::uint8_t>(rng());
  writeFile(dir / "in.iso", iso);
  ASSERT_TRUE(exportIsoAsBinCue(dir / "in.iso", dir / "out.bin", dir / "out.cue"));

  std::vector<std::uint8_t> want(std::size_t(blocks) * kRawSectorSize);
  for (std::uint32_t i = 0; i < blocks; ++i)
    reference::encodeSector(
        SectorKind::mode1, static_cast<std::int32_t>(i),
        std::span<const std::uint8_t>(iso.data() + std::size_t(i) * kMode1UserSize, kMode1UserSize),
        std::span<std::uint8_t, kRawSectorSize>(want.data() + std::size_t(i) * kRawSectorSize, kRawSectorSize));
  EXPECT_TRUE(readFile(dir / "out.bin") == want);

  // The same files as loading the image and exporting the disc.
  ASSERT_TRUE(loadIso(dir / "in.iso", dir / "d.disc"));
  DiscFile disc;
  ASSERT_TRUE(DiscFile::open(dir / "d.disc", disc));
  std::filesystem::create_directory(dir / "two");
  ASSERT_TRUE(exportBinCue(disc, dir / "two" / "out.bin", dir / "two" / "out.cue"));
  EXPECT_TRUE(readFile(dir / "two" / "out.bin") == want);
  EXPECT_EQ(readFile(dir / "out.cue"), readFile(dir / "two" / "out.cue"));

  // A bad image is refused, and leaves no BIN behind.
  writeFile(dir / "odd.iso", std::vector<std::uint8_t>(2049));
  const Result r = exportIsoAsBinCue(dir / "odd.iso", dir / "odd.bin", dir / "odd.cue");
  EXPECT_FALSE(r);
  EXPECT_NE(r.message().find("2048"), std::string::npos) << r.message();
  EXPECT_FALSE(std::filesystem::exists(dir / "odd.bin"));
  EXPECT_FALSE(exportIsoAsBinCue(dir / "missing.iso", dir / "m.bin", dir / "m.cue"));
}

}  // namespace
}  // namespace scsi
