// Format conversion of a document judged by sox: channel and sample-size changes against sox's
// own conversions, rate changes by their frame counts (soxi) and by the round trip; a failed
// write leaves the document its source.
#include <gtest/gtest.h>

#include <cerrno>

#include "apps/waveedit/model/fx_engine.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;
using testing::pythonFrames;
using testing::ScriptedProgress;

class ConvertTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
  }
  // The cache holds four blocks, fewer than most of these files have, so a conversion cannot work
  // from the cache alone.
  std::unique_ptr<CAudioSequence> open(const std::filesystem::path& p, std::uint32_t blockSize, bool workCopy = true) {
    auto seq = std::make_unique<CAudioSequence>(p.string(), blockSize, 4, settings);
    EXPECT_TRUE(seq->OpenExisting()) << p;
    if (workCopy) seq->CreateCopy(workCopyPath(p), 0, seq->CurrentFormat());
    return seq;
  }
  // Built from the name without its extension, in0.wav giving in0.WRK, so inputs in one test need
  // different stems. The tests hand the same path to the conversion as the place for its work
  // copy.
  std::string workCopyPath(const std::filesystem::path& p) {
    return settings.m_workingDirectory + p.stem().string() + ".WRK";
  }
  // Collects the document's samples as it would present them now, whichever file they come from.
  static std::vector<std::uint8_t> bytes(CAudioSequence& seq) {
    std::vector<std::uint8_t> out;
    // Widened before multiplying, as a frame count times the frame size can exceed 32 bits.
    const std::uint64_t total = std::uint64_t{seq.GetFrameCount()} * seq.CurrentFormat().blockAlign;
    CDataBlock b(0, {}, seq.GetBlockSize());
    for (b.m_index = 0; out.size() < total; ++b.m_index) {
      // Stopping on a failed or empty block keeps a document shorter than its frame count from
      // looping forever.
      if (!seq.ReadBlock(b, false) || b.length_ == 0) break;
      out.insert(out.end(), b.data(), b.data() + b.length_);
    }
    // Drops bytes past the last frame. After an early stop the vector stays short instead of being
    // padded with zeros, so a comparison fails as it should.
    out.resize(std::min<std::size_t>(out.size(), total));
    return out;
  }
  std::filesystem::path makeSox(const std::string& name, int rate, int bits, int channels, const std::string& seconds) {
    const auto p = files / name;
    // Dither is off (-D), so the same arguments give the same samples. In a stereo file the
    // channels carry different waves, a sweep and a square, so taking the wrong one shows.
    EXPECT_EQ(runTool({sox, "-D", "-n", "-r", std::to_string(rate), "-b", std::to_string(bits), "-c",
                       std::to_string(channels), p.string(), "synth", seconds, "sine", "200-3000", "square", "310",
                       "vol", "0.9"}),
              0);
    return p;
  }
  std::string sox = platform::testing::findTool("sox");
  TempDir work, files;
  CWAVESettings settings;
  ScriptedProgress progress;
};

// Odd frame counts, so the last block is partial; small blocks, so many blocks move.
TEST_F(ConvertTest, ChannelsAndSampleSizeAsSoxDoesThem) {
  REQUIRE_TOOL(soxPath, "sox");
  REQUIRE_TOOL(cmp, "cmp");
  struct Case {
    const char* what;
    int rate, bits, channels;
    FxTargetFormat to;
    std::vector<std::string> soxEffect;  // sox arguments after the output name, or before it for -b
    bool optionBeforeOutput;
    // Greatest difference allowed per byte of output. Zero asks for identical files, header
    // included; the two reductions to 8 bits may differ by one step.
    int tolerance;
    std::uint32_t blockSize;
  } cases[] = {
      {"stereo to mono", 8000, 16, 2, {8000, 16, 1}, {"remix", "1"}, false, 0, 1024},
      {"mono to stereo", 8000, 16, 1, {8000, 16, 2}, {"remix", "1", "1"}, false, 0, 512},
      {"8 to 16 bits", 11025, 8, 2, {11025, 16, 2}, {"-b", "16"}, true, 0, 4096},
      {"16 to 8 bits", 8000, 16, 1, {8000, 8, 1}, {"-b", "8"}, true, 1, 1024},
      {"mono 8 to stereo 16", 8000, 8, 1, {8000, 16, 2}, {"-b", "16", "-c", "2"}, true, 0, 256},
      {"stereo 16 to mono 8", 8000, 16, 2, {8000, 8, 1}, {"-b", "8", "remix", "1"}, true, 1, 2048},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // At 8000 Hz, 0.3001 seconds round to 2401 frames. In 16-bit stereo that is 9604 bytes: nine
    // blocks of 1024 and one of 388.
    const auto in = makeSox("in" + std::to_string(n) + ".wav", c.rate, c.bits, c.channels, "0.3001");
    const auto expected = files / ("sox" + std::to_string(n) + ".wav");
    const auto ours = files / ("ours" + std::to_string(n) + ".wav");
    std::vector<std::string> argv = {sox, "-D", in.string()};
    std::size_t k = 0;
    // sox reads format options before the output name and effects after it. For {-b, 8, remix, 1}
    // the loop takes option and value in pairs and stops at k = 2, so remix lands behind the name.
    // Without the flag k stays 0 and the whole list follows the name.
    if (c.optionBeforeOutput)
      for (; k < c.soxEffect.size() && c.soxEffect[k][0] == '-'; k += 2)
        argv.insert(argv.end(), {c.soxEffect[k], c.soxEffect[k + 1]});
    argv.push_back(expected.string());
    argv.insert(argv.end(), c.soxEffect.begin() + static_cast<std::ptrdiff_t>(k), c.soxEffect.end());
    std::string out;
    ASSERT_EQ(runTool(argv, &out), 0) << out;
    auto seq = open(in, c.blockSize);
    ASSERT_EQ(ConvertSequenceFormat(*seq, c.to, progress, workCopyPath(in)), 0);
    EXPECT_EQ(seq->CurrentFormat().channels, c.to.channels);
    EXPECT_EQ(seq->CurrentFormat().bitsPerSample, c.to.bits);
    // A conversion leaves no undo copy behind, so it cannot be taken back through Undo.
    EXPECT_EQ(seq->GetUndoCopy(), nullptr);
    // Read before saving, so the comparison with the saved file's frames also shows that SaveTo
    // wrote what the document held.
    const auto inDocument = bytes(*seq);
    ASSERT_TRUE(seq->SaveTo(ours.string())) << seq->LastError();
    const auto a = pythonFrames(ours), b = pythonFrames(expected);
    EXPECT_EQ(a, inDocument);
    ASSERT_EQ(a.size(), b.size());
    if (c.tolerance == 0) {
      EXPECT_EQ(runTool({cmp, ours.string(), expected.string()}), 0) << "headers or data differ";
    } else {
      int worst = 0;
      // Comparing bytes as samples is right here because the cases with a tolerance all produce
      // 8-bit output. With 16 bits a difference of one could change both bytes.
      for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
      EXPECT_LE(worst, c.tolerance);
    }
    ++n;
  }
}

TEST_F(ConvertTest, RateDoubledAndHalvedByFrameCounts) {
  REQUIRE_TOOL(soxi, "soxi");
  struct Case {
    int channels, bits;
    // The largest size makes the last case cross few block borders: three seconds of 16-bit stereo
    // are about 264600 bytes, just over two blocks of 131072.
    std::uint32_t blockSize;
  } cases[] = {{1, 16, 4096}, {2, 8, 1024}, {2, 16, 131072}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const auto in = makeSox("r" + std::to_string(n) + ".wav", 22050, c.bits, c.channels, "3.00001");
    std::string count;
    runTool({soxi, "-s", in.string()}, &count);
    // Taken from soxi rather than computed, so sox's rounding of the duration does not matter. The
    // conversion to a number stops at the line end in the output.
    const std::uint32_t frames = static_cast<std::uint32_t>(std::stoul(count));
    auto seq = open(in, c.blockSize);
    // Kept for the round trip at the end, which must give back exactly these bytes.
    const auto original = bytes(*seq);
    ASSERT_EQ(
        ConvertSequenceFormat(*seq, {44100, static_cast<std::uint16_t>(c.bits), static_cast<std::uint16_t>(c.channels)},
                              progress, workCopyPath(in)),
        0);
    const auto up = files / ("up" + std::to_string(n) + ".wav");
    ASSERT_TRUE(seq->SaveTo(up.string()));
    runTool({soxi, "-s", up.string()}, &count);
    EXPECT_EQ(std::stoul(count), 2ul * frames);
    runTool({soxi, "-r", up.string()}, &count);
    EXPECT_EQ(std::stoul(count), 44100ul);
    // Each doubled pair starts with the original frame; halving keeps those again.
    ASSERT_EQ(
        ConvertSequenceFormat(*seq, {22050, static_cast<std::uint16_t>(c.bits), static_cast<std::uint16_t>(c.channels)},
                              progress, workCopyPath(in)),
        0);
    const auto down = files / ("down" + std::to_string(n) + ".wav");
    ASSERT_TRUE(seq->SaveTo(down.string()));
    runTool({soxi, "-s", down.string()}, &count);
    EXPECT_EQ(std::stoul(count), frames);
    // Exact even for 8 bits, since halving keeps the frames that doubling copied and drops the
    // midpoints it computed.
    EXPECT_EQ(pythonFrames(down), original);
    ++n;
  }
}

// Doubling puts the rounded midpoint between neighbours and repeats the last frame; halving an
// odd count drops the unpaired last frame.
TEST(RateConverterTest, RaiseAndLowerOnFrames) {
  const std::vector<std::uint8_t> in16 = {0x00, 0x00, 0x03, 0x00, 0xFF, 0xFF};  // 0, 3, -1
  std::vector<std::uint8_t> out(64);
  // The answer counts frames, not bytes. The midpoint of 0 and 3 is 1.5 and becomes 2, that of 3
  // and -1 is 1, and the last frame, having no neighbour, is written twice.
  ASSERT_EQ(RaiseRate(out.data(), in16.data(), 3, 22050, 44100, 2, false), 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 12),
            (std::vector<std::uint8_t>{0, 0, 2, 0, 3, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  const std::vector<std::uint8_t> in8 = {10, 20, 30, 40, 50};
  // Five frames make two pairs; the first of each pair stays, giving 10 and 30, and the 50 is
  // dropped.
  ASSERT_EQ(LowerRate(out.data(), in8.data(), 5, 100, 44100, 22050, 1), 2u);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 30);
  // 8 to 16 and back.
  const std::uint8_t bytes8[] = {0x80, 0x00, 0xFF};
  std::uint8_t wide[6], narrow[3];
  // 8-bit samples are unsigned around 0x80, 16-bit ones signed and little-endian. So 0x80 becomes
  // 0, 0x00 becomes -32768 and 0xFF becomes 127 * 256 = 32512, not 32767. The answer counts bytes.
  ASSERT_EQ(ConvertSamples(wide, bytes8, 3, false, true, 1), 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(wide, wide + 6), (std::vector<std::uint8_t>{0, 0, 0, 0x80, 0, 0x7F}));
  const std::uint8_t s16[] = {0x00, 0x80, 0x00, 0x00, 0xFF, 0x7F};  // -32768, 0, 32767
  // The length given is in bytes, too. The high byte is kept and shifted by 128: 32767 gives 127 +
  // 128 = 255, where rounding up would overflow the byte.
  ASSERT_EQ(ConvertSamples(narrow, s16, 6, false, false, 2), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(narrow, narrow + 3), (std::vector<std::uint8_t>{0x00, 0x80, 0xFF}));
}

TEST_F(ConvertTest, AFailedWriteLeavesTheDocumentItsSource) {
  REQUIRE_TOOL(soxPath, "sox");
  struct Case {
    FxTargetFormat to;
    // The values place the fault at the very first write, after a few writes and well into the
    // conversion.
    int failAfter;  // writes to the work copy allowed before the fault
  } cases[] = {{{8000, 16, 1}, 3}, {{8000, 8, 2}, 0}, {{16000, 16, 2}, 5}, {{8000, 16, 1}, 40}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const auto in = makeSox("f" + std::to_string(n) + ".wav", 8000, 16, 2, "0.7");
    auto seq = open(in, 1024);
    const auto source = pythonFrames(in);
    // Copies, taken while the document is still whole; the conversion may change or replace what
    // they were read from.
    const WaveFormat format = seq->CurrentFormat();
    const std::string workPath = seq->GetWorkCopy()->GetPath();
    int writes = 0;
    // Other files' writes are neither counted nor failed. With failAfter 3, writes 0, 1 and 2 pass
    // and every later one fails, like a disk that stays full.
    CRiffWaveFile::setWriteFault(
        [&](const std::string& p) { return p == workPath && writes++ >= c.failAfter ? ENOSPC : 0; });
    const int result = ConvertSequenceFormat(*seq, c.to, progress, workCopyPath(in));
    // Removed before the checks, so that reading the document back runs without the fault.
    CRiffWaveFile::setWriteFault(nullptr);
    EXPECT_EQ(result, kFxDiskFull);
    EXPECT_EQ(seq->CurrentFormat(), format);
    // Format and samples must go back together: old samples read under the new format would give
    // wrong frames.
    EXPECT_EQ(bytes(*seq), source);
    EXPECT_EQ(pythonFrames(in), source);
    ++n;
  }
}

TEST_F(ConvertTest, WithoutAWorkCopyTheSourceIsNotRewritten) {
  REQUIRE_TOOL(soxPath, "sox");
  const auto in = makeSox("nw.wav", 8000, 16, 2, "0.5");
  const auto before = platform::testing::readFile(in);
  // Opened without a work copy, so the conversion has to create one at the given path instead of
  // writing to the source.
  auto seq = open(in, 1024, false);
  ASSERT_EQ(ConvertSequenceFormat(*seq, {8000, 16, 1}, progress, workCopyPath(in)), 0);
  EXPECT_NE(seq->GetWorkCopy(), nullptr);
  EXPECT_EQ(platform::testing::readFile(in), before);
  // Half a second at 8000 Hz. Dropping a channel halves the bytes but not the frames.
  EXPECT_EQ(seq->GetFrameCount(), 4000u);
  // A rate of 0 changes nothing.
  EXPECT_EQ(ConvertSequenceFormat(*seq, {0, 16, 1}, progress, workCopyPath(in)), 0);
  // The call above also answers 0, so that answer means no error, not that something was
  // converted.
  EXPECT_EQ(seq->CurrentFormat().samplesPerSec, 8000u);
}

}  // namespace
}  // namespace waveedit
