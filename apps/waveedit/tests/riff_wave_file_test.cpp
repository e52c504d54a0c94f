/*
 * Checks CRiffWaveFile against files whose bytes are known: the image of a new file, the headers
 * it refuses, the padding of reads at the end of the data, and the writes that may make the data
 * grow. waveWithFmt and fmtBody build small images in memory for the header cases, while writeWave
 * lays out samples with a chosen chunk order and returns them for comparison. Each test works in
 * its own temporary directory. Where the result on disk matters, the file is closed first and then
 * read back or opened again.
 */
#include "apps/waveedit/model/riff_wave_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "apps/waveedit/tests/wave_test_util.h"
#include "platform/core/testing/test_env.h"

namespace waveedit {
namespace {

using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;
using testing::writeWave;

// RIFF/WAVE with the given fmt body and a 4-byte data chunk.
std::vector<std::uint8_t> waveWithFmt(std::vector<std::uint8_t> fmt) {
  // The chunk size is written as one byte followed by three zeros, so a fmt body must stay below
  // 256 bytes. The size is the unpadded length.
  std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', static_cast<std::uint8_t>(fmt.size()),
                                    0,   0,   0};
  body.insert(body.end(), fmt.begin(), fmt.end());
  // RIFF chunks are aligned to two bytes, and the pad byte is not counted in the chunk's size.
  if (fmt.size() & 1) body.push_back(0);
  const std::uint8_t data[] = {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
  body.insert(body.end(), data, data + sizeof data);
  // The form size leaves out these 8 bytes themselves. With a 16-byte fmt body it is 4 + 24 + 12 =
  // 40, and the whole file has 48 bytes.
  const std::uint8_t head[8] = {'R', 'I', 'F', 'F', static_cast<std::uint8_t>(body.size()), 0, 0, 0};
  std::vector<std::uint8_t> f(8 + body.size());
  std::copy(head, head + 8, f.begin());
  std::copy(body.begin(), body.end(), f.begin() + 8);
  return f;
}

// Builds a 16-byte little-endian fmt record, with the byte rate derived from rate and align. For
// 8000 and 6 it is 48000, stored as 0x80, 0xBB, 0.
std::vector<std::uint8_t> fmtBody(int tag, int ch, int rate, int align, int bits) {
  return {static_cast<std::uint8_t>(tag),
          0,
          static_cast<std::uint8_t>(ch),
          0,
          static_cast<std::uint8_t>(rate),
          static_cast<std::uint8_t>(rate >> 8),
          0,
          0,
          static_cast<std::uint8_t>(rate * align),
          static_cast<std::uint8_t>((rate * align) >> 8),
          static_cast<std::uint8_t>((rate * align) >> 16),
          0,
          static_cast<std::uint8_t>(align),
          0,
          static_cast<std::uint8_t>(bits),
          0};
}

TEST(RiffWaveFile, CreateThenCloseIsTheCanonicalEmptyFile) {
  TempDir dir;
  WaveFormat f;  // 22050 Hz stereo 16-bit
  CRiffWaveFile file((dir / "e.wav").string(), &f);
  ASSERT_TRUE(file.Create());
  EXPECT_FALSE(file.IsReadOnly());
  file.Close();
  // The form size is 4 + 24 + 8 = 36 with no samples. 0x5622 is 22050, and 0x15888 is 88200, the
  // byte rate at 4 bytes a frame.
  const std::vector<std::uint8_t> expect = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                            ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x22, 0x56, 0,   0,   0x88, 0x58,
                                            1,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
  EXPECT_EQ(readFile(dir / "e.wav"), expect);
}

TEST(RiffWaveFile, RefusesWhatItCannotEdit) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"24-bit", waveWithFmt(fmtBody(1, 2, 8000, 6, 24))},
      {"float", waveWithFmt(fmtBody(3, 1, 8000, 4, 32))},
      {"ms-adpcm", waveWithFmt(fmtBody(2, 1, 8000, 256, 4))},
      {"three channels", waveWithFmt(fmtBody(1, 3, 8000, 6, 16))},
      {"block align that does not match", waveWithFmt(fmtBody(1, 2, 8000, 2, 16))},
      {"rate 0", waveWithFmt(fmtBody(1, 1, 0, 1, 8))},
      {"14-byte fmt", waveWithFmt({1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0, 1, 0})},
      {"text", std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}},
      {"empty", {}},
      {"data chunk past the form",
       [] {
         // The image ends with the size field and 4 data bytes, so the low byte of the size lies 8
         // bytes before the end. The chunk then claims 200 bytes where 4 follow.
         auto v = waveWithFmt(fmtBody(1, 1, 8000, 1, 8));
         v[v.size() - 8] = 200;  // data size beyond the file
         return v;
       }()},
  };
  for (const Case& c : cases) {
    writeFile(dir / "x.wav", c.bytes);
    CRiffWaveFile file((dir / "x.wav").string());
    EXPECT_FALSE(file.Open()) << c.name;
    // A refused Open also leaves the object read-only, although the test does not touch the file's
    // permissions.
    EXPECT_TRUE(file.IsReadOnly()) << c.name;
  }
  // The same record with PCM, 8 bits, mono opens.
  writeFile(dir / "x.wav", waveWithFmt(fmtBody(1, 1, 8000, 1, 8)));
  // This control shows that the refusals come from the altered fields and not from the way the
  // images are built.
  CRiffWaveFile ok((dir / "x.wav").string());
  EXPECT_TRUE(ok.Open());
}

TEST(RiffWaveFile, ChunkOrderAndPaddingOfTheLastFrames) {
  TempDir dir;
  struct Case {
    std::vector<std::string> order;
    int channels, bytes;
  } cases[] = {
      {{"data", "fmt"}, 1, 1},
      {{"fmt", "LIST", "data"}, 2, 2},
      {{"fmt", "data", "LIST"}, 1, 2},
      {{"fact", "data", "LIST", "fmt"}, 2, 1},
  };
  for (const Case& c : cases) {
    auto data = writeWave(dir / "w.wav", c.channels, c.bytes, 11025, 101, c.order);
    CRiffWaveFile file((dir / "w.wav").string());
    ASSERT_TRUE(file.Open());
    ASSERT_EQ(file.GetFrameCount(), 101u);
    const std::uint32_t align = c.channels * c.bytes;
    // With 2 channels of 2 bytes the buffer has 256 bytes, of which 20 come from the file and 236
    // must be silence.
    std::vector<std::uint8_t> buf(64 * align);
    // The last block holds 101 - 96 = 5 frames; the rest is silence, never the chunk after it.
    EXPECT_EQ(file.ReadFrames(buf.data(), 96, 64), 5u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 5 * align, data.begin() + 96 * align));
    // 8-bit samples are unsigned with their midpoint at 0x80, while 16-bit samples are signed and
    // rest at 0.
    const std::uint8_t silence = c.bytes == 1 ? 0x80 : 0;
    for (std::size_t i = 5 * align; i < buf.size(); ++i) ASSERT_EQ(buf[i], silence);
    file.Close();
  }
}

TEST(RiffWaveFile, AppendOnlyWritesAndFollowingChunks) {
  TempDir dir;
  writeWave(dir / "a.wav", 1, 2, 8000, 10);
  CRiffWaveFile file((dir / "a.wav").string());
  ASSERT_TRUE(file.Open());
  std::uint8_t frame[4] = {1, 2, 3, 4};
  // Ten frames of 2 bytes take 20 bytes, and the two frames added at index 10 make 24.
  file.WriteFrames(frame, 10, 2);  // exactly at the end
  EXPECT_EQ(file.GetDataSize(), 24u);
  try {
    // The data now has 12 frames, so a write at 13 would leave a gap of one frame.
    file.WriteFrames(frame, 13, 1);
    ADD_FAILURE() << "a write past the end was taken";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.cause(), CFileException::endOfFile);
  }
  // The position is moved to the end of the data before FinishData. The reopened file must count
  // 12 frames, so the sizes on disk have to include the appended ones.
  file.SeekData(file.GetDataSize());
  file.FinishData();
  file.Close();
  CRiffWaveFile again((dir / "a.wav").string());
  ASSERT_TRUE(again.Open());
  EXPECT_EQ(again.GetFrameCount(), 12u);

  // Growing the data into a LIST that follows it is refused; the LIST stays.
  writeWave(dir / "l.wav", 1, 2, 8000, 10, {"fmt", "data", "LIST"});
  auto before = readFile(dir / "l.wav");
  CRiffWaveFile l((dir / "l.wav").string());
  ASSERT_TRUE(l.Open());
  EXPECT_THROW(l.WriteFrames(frame, 10, 2), CFileException);
  // Closing first brings out anything Close itself might write, and the file must still match byte
  // for byte.
  l.Close();
  EXPECT_EQ(readFile(dir / "l.wav"), before);
}

TEST(RiffWaveFile, ReadOnlyAttributeMakesTheFileReadOnly) {
  TempDir dir;
  writeWave(dir / "r.wav", 1, 1, 8000, 4);
  // Mode 0444 takes away write permission. Open must still succeed, with the read-only state
  // reported instead of an error.
  ASSERT_EQ(::chmod((dir / "r.wav").c_str(), 0444), 0);
  CRiffWaveFile file((dir / "r.wav").string());
  ASSERT_TRUE(file.Open());
  EXPECT_TRUE(file.IsReadOnly());
}

}  // namespace
}  // namespace waveedit
