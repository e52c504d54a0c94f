// Cache entries over WAV files made by sox.
#include <filesystem>

#include <gtest/gtest.h>

#include "model/preferences/music_cache.h"
#include "model/preferences/tests/fakes.h"
#include "platform/core/testing/test_env.h"

namespace discforge::preferences {
namespace {

namespace fs = std::filesystem;
using platform::testing::runTool;
using platform::testing::TempDir;
using platform::testing::writeFile;

// Makes one second of 16-bit stereo silence; -n means sox reads no source file. The ASSERT ends
// only this helper, so after a sox failure the calling test is marked failed but still runs on.
void soxSilence(const std::string& sox, const fs::path& out, const std::string& rate) {
  std::string log;
  ASSERT_EQ(runTool({sox, "-n", "-r", rate, "-c", "2", "-b", "16", out.string(), "trim", "0", "1"}, &log), 0) << log;
}

TEST(MusicCacheOracle, SoxCdAudioIsValidAndAReplacedFileIsDiscarded) {
  REQUIRE_TOOL(sox, "sox");
  TempDir dir;
  testing::FakeVolumes volumes;
  MemoryProfile profile;
  profile.writeString("Music Cache", "Path", dir.path().string());
  profile.writeInt("Music Cache", "bEnable", 1);
  profile.writeInt("Music Cache", "MaxMBsize", 10);
  soxSilence(sox, dir / "CDMC0001.WAV", "44100");
  writeFile(dir / "CDMC0001.MCD", EncodeMusicCacheInfo({"A", "T", "N", 321, 4, 0, 1000}));

  CMusicCache cache(true, profile, volumes);
  ASSERT_EQ(cache.GetEntryCount(), 1u);
  CMusicCacheEntry* entry = cache.GetEntry(0);
  // At 44100 frames a second and 588 frames to a CD block, one second is 44100 / 588 = 75 blocks.
  EXPECT_EQ(entry->Wave().GetLength(), 75u);  // one second
  EXPECT_TRUE(entry->Validate());
  EXPECT_EQ(cache.FindTrack(321, 4, 75), entry);

  // Same length at half the rate: no longer CD audio, so the entry goes with both its files.
  soxSilence(sox, dir / "CDMC0001.WAV", "22050");
  // The WAV changed after the entry was loaded, so the answer must come from the file as it is
  // now, not from what was read earlier.
  EXPECT_FALSE(entry->Validate());
  // This lookup discards the entry, so the entry pointer must not be used from here on.
  EXPECT_EQ(cache.FindTrack(321, 4, 75), nullptr);
  EXPECT_EQ(cache.GetEntryCount(), 0u);
  EXPECT_FALSE(fs::exists(dir / "CDMC0001.WAV"));
  EXPECT_FALSE(fs::exists(dir / "CDMC0001.MCD"));
}

}  // namespace
}  // namespace discforge::preferences
