// Pasting sample ranges between documents and within one, judged against python3 splices (cmp)
// and memmove; mixing, refused formats, disk full and Undo.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "apps/waveedit/model/sample_paste.h"
#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::runTool;
using platform::testing::TempDir;
using testing::runPython;
using testing::ScriptedProgress;

// Opens documents with a chosen block size, pastes between them and compares their bytes with a
// result computed independently. The work copies and the source files live in two temporary
// directories.
class PasteTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    settings.m_workingDirectory = (work.path() / "").string();
  }
  std::unique_ptr<CAudioSequence> open(const std::filesystem::path& p, std::uint32_t blockSize) {
    auto seq = std::make_unique<CAudioSequence>(p.string(), blockSize, 4, settings);
    EXPECT_TRUE(seq->OpenExisting()) << p;
    // The work copy is named after the file's stem in a shared directory, so two documents open at
    // the same time need different stems.
    seq->CreateCopy(settings.m_workingDirectory + p.stem().string() + ".WRK", 0, seq->CurrentFormat());
    return seq;
  }
  // The document's bytes as its blocks give them.
  static std::vector<std::uint8_t> bytes(CAudioSequence& seq) {
    std::vector<std::uint8_t> out;
    // Widened to 64 bits before multiplying, so that frames times bytes per frame cannot overflow.
    const std::uint64_t total = std::uint64_t{seq.GetFrameCount()} * seq.CurrentFormat().blockAlign;
    CDataBlock b(0, {}, seq.GetBlockSize());
    for (b.m_index = 0; out.size() < total; ++b.m_index) {
      // A failed or empty read ends the loop; without this a document shorter than its frame count
      // claims would keep it running forever.
      if (!seq.ReadBlock(b) || b.length_ == 0) break;
      out.insert(out.end(), b.data(), b.data() + b.length_);
    }
    out.resize(std::min<std::size_t>(out.size(), total));
    return out;
  }
  static void writeRaw(const std::filesystem::path& p, const std::vector<std::uint8_t>& data) {
    // The stream is a temporary, closed at the end of the statement, so the data is on disk before
    // cmp opens the file.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  // A WAV file of the given 8- or 16-bit mono samples, written by python3's wave module.
  std::filesystem::path samplesFile(const std::string& name, int width, const std::vector<int>& samples) {
    // The list ends in a comma; the script's "if x" skips the empty piece after it.
    std::string list;
    for (int v : samples) list += std::to_string(v) + ",";
    const auto p = files / name;
    // 8-bit samples are given as signed values and stored with 128 added, so 122 is written as
    // 250. 16-bit ones are packed low byte first as they are.
    runPython(
        "import sys, wave, struct\n"
        "w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(int(sys.argv[2])); w.setframerate(8000)\n"
        "v = [int(x) for x in sys.argv[3].split(',') if x]\n"
        "w.writeframes(bytes(x + 128 for x in v) if sys.argv[2] == '1' else struct.pack('<%dh' % len(v), *v)); "
        "w.close()\n",
        {p.string(), std::to_string(width), list});
    return p;
  }

  TempDir work, files;
  CWAVESettings settings;
  ScriptedProgress progress;
};

// Ranges whose first frame lies elsewhere in its block than the cursor in the destination's, across
// two block sizes, and one that runs past the destination's end; Undo takes each back.
TEST_F(PasteTest, AcrossTwoDocumentsEqualsAPythonSplice) {
  REQUIRE_TOOL(sox, "sox");
  REQUIRE_TOOL(cmp, "cmp");
  // last is included, so 100 to 3099 is 3000 frames. The sources have 8000 frames, the
  // destinations 5000. The second case puts 8000 frames at 3000 and so extends the document to
  // 11000; the third replaces just the final frame, 4999.
  struct Case {
    std::uint32_t first, last, cursor, srcBlock, dstBlock;
  } cases[] = {{100, 3099, 700, 1024, 4096}, {0, 7999, 3000, 4096, 1024}, {5, 5, 4999, 512, 512}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const auto src = files / ("s" + std::to_string(n) + ".wav"), dst = files / ("d" + std::to_string(n) + ".wav");
    // The -D option turns dithering off, so sox adds no random noise to the generated samples.
    ASSERT_EQ(runTool({sox, "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", src.string(), "synth", "1", "sine", "440",
                       "sine", "550"}),
              0);
    ASSERT_EQ(runTool({sox, "-D", "-n", "-r", "8000", "-c", "2", "-b", "16", dst.string(), "synth", "0.625", "square",
                       "300", "vol", "0.5"}),
              0);
    auto s = open(src, c.srcBlock);
    auto d = open(dst, c.dstBlock);
    const auto before = bytes(*d);
    ASSERT_EQ(PasteSamples(*s, *d, c.first, c.last, c.cursor, PasteMode::over, progress), 0);
    const auto expected = files / ("e" + std::to_string(n) + ".raw"), got = files / ("g" + std::to_string(n) + ".raw");
    // Offsets are multiplied by 4 for 16-bit stereo, and the last frame gets 1 added because a
    // slice excludes its end. When the piece runs past the destination, the tail slice is empty
    // and the result simply grows.
    runPython(
        "import sys, wave\n"
        "def frames(p):\n"
        "    w = wave.open(p, 'rb'); return w.readframes(w.getnframes())\n"
        "s, d = frames(sys.argv[1]), frames(sys.argv[2])\n"
        "a, b, c = int(sys.argv[4]) * 4, (int(sys.argv[5]) + 1) * 4, int(sys.argv[6]) * 4\n"
        "piece = s[a:b]\n"
        "open(sys.argv[3], 'wb').write(d[:c] + piece + d[c + len(piece):])\n",
        {src.string(), dst.string(), expected.string(), std::to_string(c.first), std::to_string(c.last),
         std::to_string(c.cursor)});
    writeRaw(got, bytes(*d));
    EXPECT_EQ(runTool({cmp, expected.string(), got.string()}), 0);
    d->Undo();
    // For the case that made the document longer, Undo has to bring back the old length as well as
    // the old samples.
    EXPECT_EQ(bytes(*d), before);
    ++n;
  }
}

// Within one document the result is memmove's, whichever way the ranges overlap, and Undo
// restores the blocks the paste changed.
TEST_F(PasteTest, OverlappingSelfPasteIsMemmove) {
  // The first and third cases move data forward onto itself, where copying front to back would
  // overwrite source frames before they are read. The second moves backward, where copying back to
  // front would do so. The last pastes a range onto its own place.
  struct Case {
    std::uint32_t first, last, cursor;
  } cases[] = {{100, 1999, 300}, {700, 2599, 150}, {0, 1023, 1}, {1000, 1999, 1000}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const auto p = files / ("self" + std::to_string(n++) + ".wav");
    testing::writeWave(p, 1, 2, 8000, 3000);
    auto seq = open(p, 256);
    const auto before = bytes(*seq);
    std::vector<std::uint8_t> expected = before;
    // Reads from the untouched copy, two bytes per mono frame. Each range ends within the 3000
    // frames, so the document's length stays the same.
    std::memmove(expected.data() + c.cursor * 2, before.data() + c.first * 2, (c.last - c.first + 1) * 2);
    ASSERT_EQ(PasteSamples(*seq, *seq, c.first, c.last, c.cursor, PasteMode::over, progress), 0);
    EXPECT_EQ(bytes(*seq), expected);
    seq->Undo();
    EXPECT_EQ(bytes(*seq), before);
  }
}

// Mixing adds sample by sample and saturates at both widths; other formats are refused with
// nothing changed.
TEST_F(PasteTest, MixSaturatesAndOtherFormatsAreRefused) {
  // Both widths are given as signed values. 122 + 122 = 244 is held at 127 and -123 - 123 = -246
  // at -128; in 16 bits 32767 + 1 stays 32767 instead of wrapping to a negative sample.
  struct Case {
    int width;
    std::vector<int> into, from, sum;
  } cases[] = {
      {1, {122, -123, 10, 0}, {122, -123, -20, 5}, {127, -128, -10, 5}},
      {2, {30000, -30000, 1000, 32767}, {30000, -30000, -300, 1}, {32767, -32768, 700, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto d = open(samplesFile("into" + std::to_string(c.width) + ".wav", c.width, c.into), 64);
    auto s = open(samplesFile("from" + std::to_string(c.width) + ".wav", c.width, c.from), 64);
    ASSERT_EQ(PasteSamples(*s, *d, 0, 3, 0, PasteMode::mix, progress), 0);
    const auto got = bytes(*d);
    ASSERT_EQ(got.size(), c.sum.size() * c.width);
    for (std::size_t i = 0; i < c.sum.size(); ++i) {
      // Undoes the storage format: 8-bit data is offset by 128, 16-bit data is rebuilt from two
      // bytes and cast to regain its sign.
      const int v = c.width == 1 ? got[i] - 128 : static_cast<std::int16_t>(got[2 * i] | got[2 * i + 1] << 8);
      EXPECT_EQ(v, c.sum[i]) << i;
    }
  }
  auto eight = open(files / "into1.wav", 64);
  auto sixteen = open(files / "from2.wav", 64);
  const auto before = bytes(*eight);
  EXPECT_EQ(PasteSamples(*sixteen, *eight, 0, 1, 0, PasteMode::over, progress), kPasteWrongFormat);
  EXPECT_EQ(bytes(*eight), before);
  // The formats are checked before an undo recording is started, so a refused paste leaves nothing
  // to undo.
  EXPECT_EQ(eight->GetUndoCopy(), nullptr);
}

// Disk full on the work copy mid-paste: 121, no undo copy, and no cached block left that claims
// to be stored.
TEST_F(PasteTest, DiskFullEndsThePasteAndEmptiesTheCache) {
  const auto a = files / "a.wav", b = files / "b.wav";
  testing::writeWave(a, 1, 2, 8000, 4000);
  testing::writeWave(b, 1, 2, 8000, 4000, {"fmt", "data"}, 9);
  auto s = open(a, 512);
  auto d = open(b, 512);
  bytes(*d);  // the whole document in the work copy
  const std::string workPath = d->GetWorkCopy()->GetPath();
  int writes = 0;
  // Counts only writes to the work copy, since the comparison on the left is evaluated first.
  // Three succeed and the fourth fails; the 8000 bytes span 16 blocks of 512, so the paste breaks
  // off midway.
  CRiffWaveFile::setWriteFault([&](const std::string& p) { return p == workPath && ++writes > 3 ? ENOSPC : 0; });
  EXPECT_EQ(PasteSamples(*s, *d, 0, 3999, 0, PasteMode::over, progress), kPasteDiskFull);
  // The hook refers to the local counter and path, so it must be gone before this function
  // returns.
  CRiffWaveFile::setWriteFault(nullptr);
  EXPECT_EQ(d->GetUndoCopy(), nullptr);
  EXPECT_TRUE(d->CacheList().empty());
  // Each progress display that was begun has also been ended, on the failing path too.
  EXPECT_EQ(progress.ended, progress.begun);
}

TEST(ClipRecord, TwentyBytesAtTheirOffsets) {
  const ClipRecord r{0x01020304, 4242, 17, 99};
  const auto bytes = EncodeClipRecord(r);
  // Five 4-byte groups, low byte first: 4242 is 0x1092 and so 92 10 00 00. Bytes 8 to 11 are zero,
  // which puts first at offset 12 and last at 16.
  const std::uint8_t expected[20] = {4, 3, 2, 1, 0x92, 0x10, 0, 0, 0, 0, 0, 0, 17, 0, 0, 0, 99, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 20), 0);
  const auto back = DecodeClipRecord(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->view, r.view);
  EXPECT_EQ(back->processId, 4242u);
  EXPECT_EQ(back->first, 17u);
  EXPECT_EQ(back->last, 99u);
  // One byte short of the full 20 is refused instead of being decoded in part.
  EXPECT_FALSE(DecodeClipRecord(std::span(bytes.data(), 19)));
}

}  // namespace
}  // namespace waveedit
