// RIFF against sox: a WAV made by sox is walked to its chunks, and WAV files written here are
// read by sox.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/riff/riff_file.h"
#include "platform/core/testing/test_env.h"

using namespace platform;
using namespace riff;
using platform::testing::runTool;
using platform::testing::TempDir;

namespace {

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

TEST(RiffSox, WalksASoxWavToItsFormatAndData) {
  REQUIRE_TOOL(sox, "sox");
  TempDir t;
  const auto wav = t / "x.wav";
  std::string out;
  ASSERT_EQ(
      runTool({sox, "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "0.1", "sine", "440"}, &out), 0)
      << out;
  ASSERT_EQ(runTool({sox, "--i", "-s", wav.string()}, &out), 0) << out;
  const std::uint64_t samples = std::stoull(trimmed(out));

  std::unique_ptr<RiffFile> f;
  ASSERT_TRUE(RiffFile::open(wav, OpenMode::read, f).isOk());
  ChunkInfo riff, fmt, data;
  ASSERT_TRUE(f->descend(Find{kRiff, fourcc("WAVE")}, &riff).isOk());
  EXPECT_EQ(riff.end(), f->fileSize());

  ASSERT_TRUE(f->descend(Find{fourcc("fmt ")}, &fmt).isOk());
  std::uint8_t h[16];
  ASSERT_GE(fmt.size, 16u);
  ASSERT_TRUE(f->readExact(h).isOk());
  const std::uint16_t tag = le16(h);
  EXPECT_TRUE(tag == 1 || tag == 0xFFFE);  // PCM, or its extensible form
  EXPECT_EQ(le16(h + 2), 2);               // channels
  EXPECT_EQ(le32(h + 4), 44100u);          // sample rate
  EXPECT_EQ(le32(h + 8), 44100u * 4);      // bytes per second
  EXPECT_EQ(le16(h + 12), 4);              // block align
  EXPECT_EQ(le16(h + 14), 16);             // bits per sample
  ASSERT_TRUE(f->ascend().isOk());

  ASSERT_TRUE(f->descend(Find{fourcc("data")}, &data).isOk());
  EXPECT_EQ(data.size, samples * 4);
  EXPECT_EQ(samples, 4410u);
  std::vector<std::uint8_t> pcm;
  ASSERT_TRUE(f->readRest(pcm).isOk());
  ASSERT_EQ(pcm.size(), data.size);
  // A 440 Hz sine: the left channel crosses zero about 88 times in 0.1 s.
  int crossings = 0;
  for (std::size_t i = 4; i + 4 <= pcm.size(); i += 4) {
    const auto a = static_cast<std::int16_t>(le16(&pcm[i - 4])), b = static_cast<std::int16_t>(le16(&pcm[i]));
    if ((a < 0) != (b < 0)) ++crossings;
  }
  EXPECT_NEAR(crossings, 88, 2);
  ASSERT_TRUE(f->ascend().isOk());
  ASSERT_TRUE(f->ascend().isOk());
  EXPECT_EQ(f->tell(), f->fileSize());
}

// An 8-bit mono WAV of odd length, with an odd-length LIST chunk before the data: sox must find
// every chunk through our sizes and pads, and give back exactly our samples.
TEST(RiffSox, SoxReadsAWavWrittenHere) {
  REQUIRE_TOOL(sox, "sox");
  TempDir t;
  const auto wav = t / "ours.wav";
  std::vector<std::uint8_t> samples(11025 + 1);  // odd
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::uint8_t>(128 + 100 * std::sin(2 * M_PI * 1000.0 * double(i) / 11025.0));
  {
    std::unique_ptr<RiffFile> f;
    ASSERT_TRUE(RiffFile::open(wav, OpenMode::create, f).isOk());
    ASSERT_TRUE(f->createForm(kRiff, fourcc("WAVE")).isOk());
    ASSERT_TRUE(f->createChunk(fourcc("fmt ")).isOk());
    const std::uint8_t fmt[16] = {1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x11, 0x2B, 0, 0, 1, 0, 8, 0};  // 11025 Hz
    ASSERT_TRUE(f->write(fmt).isOk());
    ASSERT_TRUE(f->ascend().isOk());
    ASSERT_TRUE(f->createForm(kList, fourcc("INFO")).isOk());
    ASSERT_TRUE(f->createChunk(fourcc("ICMT")).isOk());
    const std::uint8_t note[] = {'o', 'd', 'd', 0, 0};  // 5 bytes: padded
    ASSERT_TRUE(f->write(note).isOk());
    ASSERT_TRUE(f->ascend().isOk());
    ASSERT_TRUE(f->ascend().isOk());
    ASSERT_TRUE(f->createChunk(fourcc("data"), 4 /* a wrong hint, corrected */).isOk());
    ASSERT_TRUE(f->write(samples).isOk());
    ASSERT_TRUE(f->ascend().isOk());
    ASSERT_TRUE(f->close().isOk());
  }
  std::string out;
  ASSERT_EQ(runTool({sox, "--i", "-r", wav.string()}, &out), 0) << out;
  EXPECT_EQ(trimmed(out), "11025");
  ASSERT_EQ(runTool({sox, "--i", "-c", wav.string()}, &out), 0) << out;
  EXPECT_EQ(trimmed(out), "1");
  ASSERT_EQ(runTool({sox, "--i", "-s", wav.string()}, &out), 0) << out;
  EXPECT_EQ(trimmed(out), std::to_string(samples.size()));
  const auto raw = t / "back.u8";
  ASSERT_EQ(runTool({sox, "-V1", wav.string(), "-t", "raw", "-e", "unsigned", "-b", "8", raw.string()}, &out), 0)
      << out;
  EXPECT_EQ(platform::testing::readFile(raw), samples);
}
