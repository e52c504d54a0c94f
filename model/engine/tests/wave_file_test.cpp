/*
 * Checks reading, converting and copying of sound files against samples worked out by hand. Most
 * tests build a file in memory from a WaveSpec, write it to a temporary directory and open it with
 * CWaveFile; the results are then read back as samples or bytes. A recording progress window shows
 * what is reported and can cancel. Beyond the normal path the tests cover damaged headers, ADPCM
 * blocks, output into disc image tracks, archiving and error texts.
 */
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/track_descriptor.h"
#include "model/engine/wave_codec.h"
#include "model/engine/wave_file.h"
#include "platform/core/testing/archive_io.h"
#include "wave_fixture.h"

namespace engine::testing {
namespace {

using namespace wave_error;
using platform::testing::readFile;
using platform::testing::TempDir;
using platform::testing::writeFile;

// Copies the values out of the span, which needn't stay valid after the call. A cancel is answered
// to progress reports alone, so switching the stop button on and off isn't taken as one.
class WaveWindow : public ProgressWindow {
 public:
  long Send(ProgressMessage message, std::span<const std::uint32_t> values) override {
    sent.emplace_back(message, std::vector<std::uint32_t>(values.begin(), values.end()));
    return message == ProgressMessage::kProgress && cancel ? 1 : 0;
  }
  bool MessageWaiting() override { return waiting > 0; }
  void PumpMessage() override { --waiting, ++pumped; }
  std::vector<std::pair<ProgressMessage, std::vector<std::uint32_t>>> sent;
  bool cancel = false;
  int waiting = 0, pumped = 0;
};

class WaveFile : public ::testing::Test {
 protected:
  // The file is written anew on each call, so the case loops can use one name again and again.
  std::string make(const std::string& name, const WaveSpec& spec) {
    const auto p = dir / name;
    writeFile(p, buildWave(spec));
    return p.string();
  }
  ScopedEnvironment env;
  TempDir dir;
};

struct SampleCase {
  const char* what;
  std::uint32_t rate;
  std::uint16_t bits;
  WaveBytes data;
  std::vector<std::int16_t> expected;  // left = right for mono
};

}  // namespace

// The sample table: interpolation between frames, 8-bit scaling and a full-scale jump that a
// 16-bit difference would wrap.
TEST_F(WaveFile, ConvertsSampleTable) {
  // Each input frame is reached in equal steps from the one before, starting at 0. At 22050 Hz
  // that is two steps: 0 to 1000 gives 500, 1000. At 11025 Hz it is four. The 8-bit value 255
  // becomes (255 - 128) * 256 = 32512, reached in steps of 8128. The drop to -32768 is a
  // difference of -65280, in steps of -16320, and doesn't fit into 16 bits.
  const SampleCase cases[] = {
      {"22050 mono 0, 1000", 22050, 16, samples16({0, 1000}), {0, 0, 500, 1000}},
      {"8-bit 255 then 0", 11025, 8, {255, 0}, {8128, 16256, 24384, 32512, 16192, -128, -16448, -32768}},
      {"-32768 then 32512", 22050, 16, samples16({-32768, 32512}), {-16384, -32768, -128, 32512}},
  };
  for (const auto& c : cases) {
    WaveSpec spec;
    spec.rate = c.rate, spec.bits = c.bits, spec.data = c.data;
    CWaveFile w(make("in.wav", spec));
    ASSERT_TRUE(w.IsConvertible()) << c.what;
    ASSERT_EQ(w.ConvertToFile((dir / "out.wav").string(), 0, 0, nullptr), 0) << c.what;
    std::vector<std::int16_t> stereo;
    // A mono source must appear unchanged on both channels.
    for (auto v : c.expected) stereo.push_back(v), stereo.push_back(v);
    EXPECT_EQ(cdSamples(dir / "out.wav"), stereo) << c.what;
    CWaveFile out((dir / "out.wav").string());
    EXPECT_TRUE(out.IsCDFormat()) << c.what;
  }
}

// Which formats convert, and that the length formula does not overflow for long files.
TEST_F(WaveFile, ConvertibilityAndLength) {
  // The rows at 22050 Hz are refused for other reasons than the rate: three channels, 24 bits, or
  // tag 2 (ADPCM) with 8 bits instead of 4.
  const struct {
    std::uint16_t tag, channels, bits;
    std::uint32_t rate;
    bool convertible;
  } cases[] = {
      {1, 1, 8, 11025, true},   {1, 2, 16, 44100, true},  {1, 1, 16, 48000, false}, {1, 2, 16, 32000, false},
      {1, 3, 16, 22050, false}, {1, 1, 24, 22050, false}, {2, 2, 4, 44100, true},   {2, 1, 8, 22050, false},
  };
  for (const auto& c : cases) {
    WaveSpec spec;
    spec.tag = c.tag, spec.channels = c.channels, spec.bits = c.bits, spec.rate = c.rate;
    spec.blockAlign = c.tag == 2 ? 1024 : 0;
    spec.data = WaveBytes(4096, 0);
    CWaveFile w(make("c.wav", spec));
    EXPECT_EQ(w.IsConvertible(), c.convertible) << c.rate << " Hz " << c.bits << " bits " << c.channels;
  }
  // A block is 588 stereo frames of 4 bytes, or 2352 bytes.
  EXPECT_EQ(WaveLengthInBlocks(1000 * 2352, 2, 44100, 16), 1000u);
  // 4 GB of 44100 Hz stereo: bytes x 600 is far past 32 bits.
  EXPECT_EQ(WaveLengthInBlocks(0xFFFFF000u, 2, 44100, 16), 1826090u);
}

// Hostile headers and ADPCM extensions end with the codes the callers know, never a crash.
TEST_F(WaveFile, RefusesDamagedFiles) {
  WaveSpec good;
  good.data = samples16({1, 2, 3, 4});
  struct Case {
    const char* what;
    WaveSpec spec;
    int open, convert;
  };
  std::vector<Case> cases;
  // Each edit works on a fresh copy of the valid spec. The ADPCM rows open with 0 and fail at
  // conversion, because the extension and the blocks are judged there.
  auto add = [&](const char* what, auto edit, int open, int convert) {
    WaveSpec s = good;
    edit(s);
    cases.push_back({what, s, open, convert});
  };
  add(
      "fmt of 14 bytes", [](WaveSpec& s) { s.fmtSize = 14; }, kInvalidFile, kCannotConvert);
  add(
      "no data chunk", [](WaveSpec& s) { s.withData = false; }, kInvalidFile, kCannotConvert);
  add(
      "data past the end", [](WaveSpec& s) { s.dataSizeOverride = 100000; }, kInvalidFile, kCannotConvert);
  add(
      "empty data", [](WaveSpec& s) { s.data.clear(); }, kInvalidFile, kCannotConvert);
  // ADPCM, 22050 Hz mono, 64-byte blocks (up to 116 samples).
  auto adpcm = [](WaveSpec& s, std::uint16_t align, WaveBytes extra, WaveBytes data) {
    s.tag = 2, s.bits = 4, s.blockAlign = align, s.fmtExtra = std::move(extra), s.data = std::move(data);
  };
  WaveBytes block(64, 0x11);
  // The mono block header takes 7 bytes: predictor index, step size and two samples. The other 57
  // bytes hold two codes each, which with the two header samples gives the 116. The rows below go
  // just past such limits, like index 7 with seven coefficient pairs, 0 to 6.
  block[0] = 0, block[1] = 16, block[2] = 0;
  add(
      "ADPCM bad predictor index",
      [&](WaveSpec& s) {
        WaveBytes b = block;
        b[0] = 7;
        adpcm(s, 64, adpcmExtra(100, 7, 7), b);
      },
      0, kCannotRead);
  add(
      "ADPCM coefficient count past the chunk", [&](WaveSpec& s) { adpcm(s, 64, adpcmExtra(100, 200, 7), block); }, 0,
      kInvalidFile);
  add(
      "ADPCM no coefficients", [&](WaveSpec& s) { adpcm(s, 64, adpcmExtra(100, 0, 0), block); }, 0, kInvalidFile);
  add(
      "ADPCM samples per block past the block", [&](WaveSpec& s) { adpcm(s, 64, adpcmExtra(200, 7, 7), block); }, 0,
      kInvalidFile);
  add(
      "ADPCM block not above its header", [&](WaveSpec& s) { adpcm(s, 7, adpcmExtra(2, 7, 7), block); }, 0,
      kInvalidFile);
  add(
      "ADPCM data ends inside a block",
      [&](WaveSpec& s) { adpcm(s, 64, adpcmExtra(100, 7, 7), WaveBytes(block.begin(), block.begin() + 40)); }, 0,
      kCannotRead);
  add(
      "ADPCM without extension", [&](WaveSpec& s) { adpcm(s, 64, {}, block); }, 0, kInvalidFile);

  for (const auto& c : cases) {
    CWaveFile w;
    const std::string path = make("bad.wav", c.spec);
    EXPECT_EQ(w.Open(path), c.open) << c.what;
    if (c.open != 0) {
      // A failed open leaves no path behind, and the conversion that follows must refuse instead
      // of using an earlier file.
      EXPECT_TRUE(w.GetPath().empty()) << c.what;
    }
    EXPECT_EQ(w.ConvertToFile((dir / "out.wav").string(), 0, 0, nullptr), c.convert) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav")) << c.what << ": a failed conversion leaves no file";
  }
  CWaveFile none;
  EXPECT_EQ(none.Open(""), kNoFileName);
  EXPECT_EQ(none.Open((dir / "missing.wav").string()), kInvalidFile);
  EXPECT_FALSE(CWaveFile::IsWaveFile((dir / "missing.wav").string()));
}

// A decoded ADPCM block: sample 2 and sample 1 of the header first, then the nibbles.
TEST_F(WaveFile, DecodesAdpcmBlockHeaderOrder) {
  wave::AdpcmFormat f;
  WaveSpec s;
  // Nine bytes are the 7-byte header and two bytes of codes: 2 + 4 = 6 samples.
  s.tag = 2, s.bits = 4, s.blockAlign = 9, s.fmtExtra = adpcmExtra(6, 7, 7);
  const WaveBytes fmtChunk = [&] {
    WaveBytes w = buildWave(s);
    // Skips 12 bytes of RIFF header and 8 of chunk header, then takes the 16 fixed format bytes
    // and the extension.
    return WaveBytes(w.begin() + 20, w.begin() + 20 + 16 + static_cast<long>(s.fmtExtra.size()));
  }();
  ASSERT_EQ(wave::ParseAdpcmFormat(fmtChunk, f), 0);
  // Predictor 1 (512, -256): each prediction is 2 x s1 - s2; codes 0 add nothing.
  const WaveBytes block = {1, 16, 0, 30, 0, 20, 0, 0x00, 0x00};
  // With s1 = 30 and s2 = 20 the output begins 20, 30. Then 2 x 30 - 20 is 40, 2 x 40 - 30 is 50,
  // and so on to 70.
  std::int16_t out[6];
  ASSERT_EQ(wave::DecodeAdpcmBlock(f, block, out), 0);
  EXPECT_EQ(std::vector<std::int16_t>(out, out + 6), (std::vector<std::int16_t>{20, 30, 40, 50, 60, 70}));
}

// Copies: onto itself refused and harmless; elsewhere byte for byte; progress and cancel.
TEST_F(WaveFile, CopiesTheFile) {
  WaveSpec spec;
  spec.data = WaveBytes(200000, 0x5A);
  const std::string path = make("src.wav", spec);
  const WaveBytes before = readFile(path);
  CWaveFile w(path);
  EXPECT_EQ(w.CopyFile(path, nullptr), kCopyError);
  EXPECT_EQ(readFile(path), before);

  WaveWindow win;
  win.waiting = 1;
  ASSERT_EQ(w.CopyFile((dir / "copy.wav").string(), &win), 0);
  EXPECT_EQ(readFile(dir / "copy.wav"), before);
  ASSERT_GE(win.sent.size(), 3u);
  EXPECT_EQ(win.sent.front(),
            (std::pair<ProgressMessage, std::vector<std::uint32_t>>{ProgressMessage::kEnableStop, {1}}));
  EXPECT_EQ(win.sent.back(),
            (std::pair<ProgressMessage, std::vector<std::uint32_t>>{ProgressMessage::kEnableStop, {0}}));
  // The last report before the stop button is switched off. The 200000 data bytes and the header
  // fill 85 whole blocks of 2352, so the final position is 84.
  const auto& last = win.sent[win.sent.size() - 2];
  EXPECT_EQ(last.first, ProgressMessage::kProgress);
  EXPECT_EQ(last.second,
            (std::vector<std::uint32_t>{0, w.GetLength() - 1, static_cast<std::uint32_t>(before.size() / 2352 - 1)}));
  EXPECT_EQ(win.pumped, 1);

  WaveWindow stop;
  stop.cancel = true;
  // The good copy is removed first, so that a file found below could only come from the cancelled
  // copy.
  std::filesystem::remove(dir / "copy.wav");
  EXPECT_EQ(w.CopyFile((dir / "copy.wav").string(), &stop), kCancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.wav"));
  EXPECT_EQ(w.ConvertToFile((dir / "conv.wav").string(), 0, 0, &stop), kCancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "conv.wav"));
  EXPECT_EQ(w.ConvertToFile(path, 0, 0, nullptr), kOwnPath);
}

// The audio data and a conversion written into disc image tracks read back as the samples.
TEST_F(WaveFile, WritesIntoImageTracks) {
  WaveSpec cd;
  cd.channels = 2, cd.rate = 44100;
  for (int i = 0; i < 3 * 588 * 2; ++i) put16(cd.data, static_cast<std::uint32_t>(i * 7));
  WaveSpec low;
  // 294 frames at 22050 Hz make one block of 588 after conversion, so this file is four blocks
  // long.
  for (int i = 0; i < 4 * 294; ++i) put16(low.data, static_cast<std::uint32_t>(i * 20));
  CWaveFile cdFile(make("cd.wav", cd)), lowFile(make("low.wav", low));
  // Start block 1 and length 2 give the reference for the second image track, which is converted
  // with the same range.
  ASSERT_EQ(lowFile.ConvertToFile((dir / "low_cd.wav").string(), 1, 2, nullptr), 0);

  const auto image = dir / "t.cif";
  std::vector<ImageTrackEntry> entries;
  {
    CDiscImageFile img(image.string());
    TrackDescriptor track;
    ASSERT_TRUE(img.OpenForWrite());
    ASSERT_TRUE(img.BeginTrack(track));
    ASSERT_EQ(cdFile.CopyDataToImage(img, nullptr), 0);
    ASSERT_TRUE(img.EndTrack());
    ASSERT_TRUE(img.BeginTrack(track));
    ImageWaveOutput out(img);
    ASSERT_EQ(lowFile.ConvertTo(out, 1, 2, nullptr), 0);
    ASSERT_TRUE(img.EndTrack());
    // Block 3 plus two blocks would end at 5, and the file has four.
    EXPECT_EQ(lowFile.ConvertTo(out, 3, 2, nullptr), kCannotConvert) << "past the end";
    // The entries are copied because the image object is gone when the file is read back.
    for (int i = 0; i < img.GetEntryCount(); ++i) entries.push_back(*img.GetEntry(i));
    ASSERT_TRUE(img.Close(true));
  }
  const WaveBytes bytes = readFile(image);
  auto track = [&](int i) {
    const auto& ck = entries[static_cast<std::size_t>(i)].chunk;
    // The first four bytes of the chunk's data aren't samples. cksize counts them, so the end
    // needs no extra 4.
    return WaveBytes(bytes.begin() + ck.dataOffset + 4, bytes.begin() + ck.dataOffset + ck.cksize);
  };
  EXPECT_EQ(track(0), cd.data);
  EXPECT_EQ(asSamples(track(1)), cdSamples(dir / "low_cd.wav"));
  EXPECT_EQ(track(1).size(), 2u * 2352);
}

// The description archived with a layout; a file still on disk is read again.
TEST_F(WaveFile, ArchivesItsDescription) {
  WaveSpec spec;
  spec.data = samples16({1, 2, 3, 4});
  const std::string path = make("a.wav", spec);
  CWaveFile w(path);
  std::vector<std::uint8_t> stored = platform::testing::store(w);
  CWaveFile back;
  platform::testing::load(back, stored);
  EXPECT_EQ(back.GetPath(), path);
  EXPECT_TRUE(back.Equals(w));
  // Changing the first stored byte makes the record unreadable, and loading must throw instead of
  // accepting it.
  stored[0] = 1;
  EXPECT_THROW(platform::testing::load(back, stored), platform::CArchiveException);
}

TEST_F(WaveFile, ErrorTexts) {
  WaveSpec spec;
  spec.data = samples16({1});
  CWaveFile w(make("t.wav", spec));
  std::string text;
  w.GetErrorText(296, text);
  EXPECT_EQ(text,
            "The sound file " + (dir / "t.wav").string() + " cannot be played because it is not a valid WAV file.");
  w.GetErrorText(kCannotRead, text);
  EXPECT_FALSE(text.empty());
}

}  // namespace engine::testing
