// Conversion of ffmpeg's Video CD streams, and the packs taken back out read by ffprobe.
#include <gtest/gtest.h>

#include "apps/vcdforge/build/form2.h"
#include "platform/core/testing/media_oracles.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

namespace pt = platform::testing;
using Bytes = std::vector<std::uint8_t>;

// Asks only for stream fields and the duration, not the file name, so the answers for two files
// can be compared as text. A failed run is reported with the tool's output and the text is still
// returned.
std::string probe(const std::string& ffprobe, const std::string& file) {
  std::string out;
  EXPECT_EQ(
      pt::runTool({ffprobe, "-v", "error", "-show_entries", "stream=codec_name,codec_type,width,height,sample_rate",
                   "-show_entries", "format=duration", "-of", "compact", file},
                  &out),
      0)
      << out;
  return out;
}

TEST(Form2Oracle, NtscVcdTrackSectorsAndPacksBack) {
  REQUIRE_TOOL(ffprobe, "ffprobe");
  pt::TempDir dir;
  const std::string mpg = (dir / "clip.mpg").string();
  pt::makeVcdClip(pt::vcdTargets()[0], mpg, "3");
  const Bytes source = pt::readFile(mpg);
  ASSERT_GE(source.size(), 100 * kForm2DataSize);

  // 100 packs make a track of 30 + 100 + 45 sectors.
  pt::writeFile(dir / "hundred.mpg", Bytes(source.begin(), source.begin() + 100 * kForm2DataSize));
  {
    const platform::Result r = ConvertMpegToForm2(dir / "hundred.mpg", dir / "hundred.dat", {.fileNumber = 1});
    ASSERT_TRUE(r.isOk()) << r.message();
  }
  const Bytes hundred = pt::readFile(dir / "hundred.dat");
  ASSERT_EQ(hundred.size(), 175 * kForm2SectorSize);
  // Sector 40 holds pack 10, after the 30 lead sectors; the 8 bytes skipped are the subheader.
  const std::uint8_t* s40 = hundred.data() + 40 * kForm2SectorSize + 8;
  // Joins the 33-bit clock from its five bytes, leaving out the marker bits. At 75 sectors a
  // second a 90 kHz clock gains 1,200 a sector, so sector 40 reads 40 * 1,200 = 48,000: the lead
  // counts too.
  const std::uint64_t scr = std::uint64_t(s40[4] >> 1 & 7) << 30 | std::uint64_t(s40[5]) << 22 |
                            std::uint64_t(s40[6] >> 1) << 15 | std::uint64_t(s40[7]) << 7 | (s40[8] >> 1);
  EXPECT_EQ(scr, 48000u);
  for (std::size_t k = 0; k < 175; ++k) {
    const std::uint8_t* s = hundred.data() + k * kForm2SectorSize;
    EXPECT_EQ(s[0], 1) << k;
    EXPECT_TRUE(std::equal(s, s + 4, s + 4)) << k;
  }
  // Byte 2 of the subheader is the submode; its top bit marks the end of the file, here on the
  // last tail sector.
  EXPECT_EQ(hundred[174 * kForm2SectorSize + 2], 0xE0);

  // The whole clip: its packs taken back out read as the source does.
  {
    const platform::Result r = ConvertMpegToForm2(mpg, dir / "track.dat", {.fileNumber = 1});
    ASSERT_TRUE(r.isOk()) << r.message();
  }
  const Bytes track = pt::readFile(dir / "track.dat");
  const std::size_t sectors = track.size() / kForm2SectorSize;
  ASSERT_EQ(sectors, source.size() / kForm2DataSize + 75);
  Bytes packs;
  // Walks the pack sectors only, leaving out lead and tail. Adding the tail to k, rather than
  // taking it from the unsigned count, avoids wrapping on a short file.
  for (std::size_t k = kTrackLeadSectors; k + kTrackTailSectors < sectors; ++k) {
    const auto* s = track.data() + k * kForm2SectorSize;
    packs.insert(packs.end(), s + 8, s + kForm2SectorSize);
  }
  pt::writeFile(dir / "back.mpg", packs);
  EXPECT_EQ(probe(ffprobe, (dir / "back.mpg").string()), probe(ffprobe, mpg));
}

}  // namespace
}  // namespace vcdforge
