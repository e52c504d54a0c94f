// WAV files made by sox at test time; the converted files judged by soxi and by sox's own decoder.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "model/engine/wave_file.h"
#include "wave_fixture.h"

namespace engine::testing {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;

// Has sox synthesize sine tones at test time, opens them with CWaveFile and judges the result by
// tools that share no code with the converter. makeTone writes an input file, the test converts
// it, and info asks soxi for one header value of the input or the output. The decoder test goes
// further and compares every sample with sox's own decoding. Files live in the fixture's TempDir,
// and REQUIRE_TOOL has to come first in a test because it supplies the tool variable that the
// helpers are given.
class WaveOracle : public ::testing::Test {
 protected:
  // sox -r RATE -c CH -n [output options] PATH synth FRAMESs sine 440
  void makeTone(const std::string& sox, const std::filesystem::path& path, std::uint32_t rate, int channels,
                std::vector<std::string> outOptions, std::uint32_t frames) {
    // -D turns off dithering, whose random noise would make the samples differ from run to run.
    std::vector<std::string> argv = {sox, "-D", "-r", std::to_string(rate), "-c", std::to_string(channels), "-n"};
    argv.insert(argv.end(), outOptions.begin(), outOptions.end());
    // The "s" suffix makes the length a count of samples; a bare number would be read as seconds.
    argv.insert(argv.end(), {path.string(), "synth", std::to_string(frames) + "s", "sine", "440", "vol", "0.7"});
    std::string out;
    ASSERT_EQ(runTool(argv, &out), 0) << out;
  }
  static std::string info(const std::string& tool, const char* flag, const std::filesystem::path& p) {
    std::string out;
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(runTool({tool, flag, p.string()}, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  ScopedEnvironment env;
  TempDir dir;
};

}  // namespace

TEST_F(WaveOracle, CdFileLengthInBlocks) {
  REQUIRE_TOOL(sox, "sox");
  makeTone(sox, dir / "cd.wav", 44100, 2, {"-b", "16"}, 588000);
  CWaveFile w((dir / "cd.wav").string());
  // A block is 588 stereo 16-bit frames, 588 x 4 = 2352 bytes, so 588000 frames make exactly 1000
  // blocks.
  EXPECT_EQ(w.GetDataBytes(), 1000u * 2352);
  EXPECT_EQ(w.GetLength(), 1000u);
  EXPECT_TRUE(w.IsCDFormat());
}

// Each supported format converts to a CD-quality file of k x the input's frames.
TEST_F(WaveOracle, ConvertedFilesAreCdQuality) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(soxi, "soxi");
  const struct {
    const char* what;
    std::uint32_t rate;
    int channels;
    std::vector<std::string> options;
    std::uint32_t frames;
    bool convertible;
  } cases[] = {
      {"22050 Hz 8-bit mono", 22050, 1, {"-b", "8"}, 22050, true},
      {"11025 Hz 16-bit stereo", 11025, 2, {"-b", "16"}, 11025, true},
      {"22050 Hz 16-bit mono", 22050, 1, {"-b", "16"}, 30000, true},
      {"11025 Hz 8-bit mono", 11025, 1, {"-b", "8"}, 5000, true},
      {"22050 Hz ADPCM mono", 22050, 1, {"-e", "ms-adpcm"}, 1012 * 20, true},
      {"11025 Hz ADPCM stereo", 11025, 2, {"-e", "ms-adpcm"}, 500 * 7, true},
      {"48000 Hz", 48000, 2, {"-b", "16"}, 4800, false},
      {"32000 Hz", 32000, 2, {"-b", "16"}, 3200, false},
  };
  for (const auto& c : cases) {
    const auto in = dir / "in.wav", out = dir / "out.wav";
    // Every case writes to the same path, so an earlier case's output must not be left to pass for
    // this one's.
    std::filesystem::remove(out);
    makeTone(sox, in, c.rate, c.channels, c.options, c.frames);
    // Confirms the input's length first, so that a wrong output length below points at the
    // converter.
    ASSERT_EQ(info(soxi, "-s", in), std::to_string(c.frames)) << c.what;
    CWaveFile w(in.string());
    EXPECT_EQ(w.IsConvertible(), c.convertible) << c.what;
    if (!c.convertible) {
      EXPECT_EQ(w.ConvertToFile(out.string(), 0, 0, nullptr), wave_error::kCannotConvert) << c.what;
      continue;
    }
    ASSERT_EQ(w.ConvertToFile(out.string(), 0, 0, nullptr), 0) << c.what;
    EXPECT_EQ(info(soxi, "-r", out), "44100") << c.what;
    EXPECT_EQ(info(soxi, "-b", out), "16") << c.what;
    EXPECT_EQ(info(soxi, "-c", out), "2") << c.what;
    // The factor is a whole number for the convertible rates: 22050 Hz gives 2, so 30000 frames
    // become 60000; 11025 Hz gives 4, so 5000 become 20000.
    EXPECT_EQ(info(soxi, "-s", out), std::to_string(std::uint64_t{c.frames} * (44100 / c.rate))) << c.what;
  }
}

// A CD-rate ADPCM file decodes to exactly what sox's decoder gives.
TEST_F(WaveOracle, AdpcmMatchesSoxDecoder) {
  REQUIRE_TOOL(sox, "sox");
  const auto in = dir / "a.wav", raw = dir / "a.raw", out = dir / "a_cd.wav";
  makeTone(sox, in, 44100, 2, {"-e", "ms-adpcm"}, 2036 * 30);
  std::string log;
  // The raw file has no header, so asSamples reads it from byte 0, while cdSamples skips 44 bytes
  // of the converted file.
  ASSERT_EQ(runTool({sox, in.string(), "-e", "signed", "-b", "16", raw.string()}, &log), 0) << log;
  CWaveFile w(in.string());
  ASSERT_EQ(w.GetFormatTag(), 2u);
  ASSERT_EQ(w.ConvertToFile(out.string(), 0, 0, nullptr), 0);
  const auto expected = asSamples(readFile(raw));
  // 2036 x 30 frames of two channels are 122160 samples; the check keeps two empty lists from
  // comparing equal.
  ASSERT_EQ(expected.size(), 2036u * 30 * 2);
  EXPECT_EQ(cdSamples(out), expected);
}

}  // namespace engine::testing
