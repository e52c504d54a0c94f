/*
 * Checks what the model learns from media files: type codes found from the first bytes, audio
 * header values, conformance codes drawn from bit rates and channel modes, and the resource
 * objects made for each type. The archive cases store a resource array, load it into another and
 * compare fields and bytes, then change single bytes to see the load refused. Another case follows
 * the pointer to the open resource, and the last has ffmpeg make streams and reads the reason
 * given for each refusal.
 */
#include "apps/vcdforge/model/resource.h"

#include <gtest/gtest.h>

#include "platform/core/testing/archive_io.h"
#include "platform/core/testing/test_env.h"

namespace vcdforge {
namespace {

using platform::CArchiveException;
namespace pt = platform::testing;

std::vector<std::uint8_t> head(std::vector<std::uint8_t> b, std::size_t size = 256) {
  // Fills up with zeros or cuts to size. Detection wants 256 bytes: a pack header cut to 255 gives
  // 0, and so does an audio header cut to 200.
  b.resize(size, 0);
  return b;
}
template <std::size_t N>
std::vector<std::uint8_t> text(const char (&s)[N]) {
  return {s, s + N - 1};
}

TEST(Detection, MediaTypesFromTheFirstBytes) {
  auto cdxa = head(text("RIFF\x10\0\0\0CDXAfmt "));
  auto segment = cdxa;
  // A CDXA header followed by zeros reads as a track, 6. One nonzero byte late in the block, at
  // 240 or at 255, makes it a segment, 5.
  segment[240] = 0xFF;
  auto lastByte = cdxa;
  lastByte[255] = 1;
  // Near misses matter because some formats are known by very few bytes. PCX needs version 5, yet
  // 0A 01 01 still passes as Targa, where byte 1 may be 0 or 1 and byte 2 is an image type such as
  // 1, 2 or 9. With version 4, byte 1 rules Targa out as well and the result is 0.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint16_t type;
  } cases[] = {
      {"pack header", head({0, 0, 1, 0xBA}), 1},
      {"sequence header", head({0, 0, 1, 0xB3}), 4},
      {"other start code", head({0, 0, 1, 0xB5, 'B', 'M'}), 0},
      {"255-byte pack", head({0, 0, 1, 0xBA}, 255), 0},
      {"AVI with space", head(text("RIFF\0\0\0\0AVI LIST")), 2},
      {"CDXA track", cdxa, 6},
      {"CDXA segment", segment, 5},
      {"CDXA last byte", lastByte, 5},
      {"WAVE", head(text("RIFF\0\0\0\0WAVEfmt ")), 0},
      {"PCX", head({0x0A, 5, 1, 8}), 11},
      {"PCX version 4", head({0x0A, 4, 1, 8}), 0},
      {"PCX version 1 reads as Targa", head({0x0A, 1, 1, 8}), 14},
      {"TIFF II", head(text("II*\0")), 12},
      {"TIFF 4040", head({0x40, 0x40}), 12},
      {"TIFF MM", head(text("MM\0*")), 0},
      {"BMP", head(text("BM")), 15},
      {"GIF87a", head(text("GIF87a")), 13},
      {"GIF89b", head(text("GIF89b")), 0},
      {"JPEG", head({0xFF, 0xD8, 0xFF, 0xE0}), 10},
      {"Targa", head({0, 0, 2}), 14},
      {"Targa RLE with map", head({0, 1, 9}), 14},
      {"Targa type 4", head({0, 0, 4}), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DetectMediaType(c.bytes.data(), c.bytes.size()), c.type) << c.what;
  EXPECT_EQ(DetectMediaType(std::string("/nonexistent/file.mpg")), 0);
}

TEST(Detection, AudioTypesAndHeaderValues) {
  // The third byte holds the bit rate index in its high four bits and the sampling rate in the
  // next two: A0 is index 10, 192 kbit/s at 44.1 kHz, while A4 means 48 kHz and is refused. The
  // top two bits of the fourth byte give the mode: 00 and 01 both become 2, 10 becomes 3, and 11,
  // mono, becomes 1.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint8_t type;
    std::uint16_t bitRate;
    std::uint8_t mode;
  } cases[] = {
      {"192 stereo", head({0xFF, 0xFD, 0xA0, 0x00}), 20, 192, 2},
      {"224 joint, CRC", head({0xFF, 0xFC, 0xB0, 0x40}), 20, 224, 2},
      {"384 dual", head({0xFF, 0xFD, 0xE0, 0x80}), 20, 384, 3},
      {"64 mono", head({0xFF, 0xFD, 0x40, 0xC0}), 20, 64, 1},
      {"free format", head({0xFF, 0xFD, 0x00, 0x00}), 20, 0, 2},
      {"48 kHz", head({0xFF, 0xFD, 0xA4, 0x00}), 0, 0, 0},
      {"layer III", head({0xFF, 0xFB, 0x90, 0x00}), 0, 0, 0},
      {"MPEG-2", head({0xFF, 0xF5, 0xA0, 0x00}), 0, 0, 0},
      {"WAVE", head(text("RIFF\0\0\0\0WAVEfmt ")), 21, 0, 0},
      {"short", head({0xFF, 0xFD, 0xA0, 0x00}, 200), 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh info for each case, since refused headers and WAVE data must leave its fields at
    // zero.
    MPEGAudioInfo info;
    EXPECT_EQ(DetectAudioType(c.bytes.data(), c.bytes.size(), &info), c.type) << c.what;
    EXPECT_EQ(info.bitRate, c.bitRate) << c.what;
    EXPECT_EQ(info.channelMode, c.mode) << c.what;
    EXPECT_EQ(DetectAudioType(c.bytes.data(), c.bytes.size(), nullptr), c.type) << c.what;
  }
}

TEST(Conformance, AudioFiles) {
  // At 224 two channels give 1 and mono gives 0. Code 2 goes to 64, 96 and 192 in mono but to 128,
  // 192 and 384 with two channels, so 128 gives 0 in mono and 2 in stereo. Formats 21 and 0 give 1
  // without a rate.
  struct Case {
    std::uint8_t format, mode;
    std::uint16_t rate;
    int conformance;
  } cases[] = {
      {21, 0, 0, 1},   {20, 2, 224, 1}, {20, 3, 224, 1}, {20, 1, 224, 0}, {20, 2, 192, 2},
      {20, 1, 192, 2}, {20, 1, 64, 2},  {20, 1, 96, 2},  {20, 1, 128, 0}, {20, 2, 128, 2},
      {20, 3, 384, 2}, {20, 2, 256, 0}, {20, 2, 64, 0},  {0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    CAudioResource a("a", c.format, MPEGAudioInfo{c.mode, c.rate, 0});
    EXPECT_EQ(a.GetConformance(), c.conformance) << int(c.format) << " " << int(c.mode) << " " << c.rate;
  }
}

TEST(Conformance, VideoResources) {
  // Rates are in bits a second, with a tolerance round 224000: 223950 is 50 off and still gives 1,
  // while 224051 is 51 off and does not. The last two rows differ in the video rate alone, 1152000
  // giving 2 and 1153600 giving 0.
  struct Case {
    std::uint32_t audio, video;
    int conformance;
  } mpeg[] = {
      {224000, 1150000, 1}, {224000, 1200000, 0}, {192000, 1150000, 2}, {448000, 0, 0},
      {223950, 1152000, 1}, {224051, 1152000, 2}, {224051, 1153600, 0},
  };
  for (const Case& c : mpeg) {
    CMPEGRes r;
    r.audioBitRate = c.audio;
    r.videoBitRate = c.video;
    EXPECT_EQ(r.GetConformance(), c.conformance) << c.audio << " " << c.video;
  }
  auto attach = [](CVideoResource& r, std::uint16_t rate, std::uint8_t mode) {
    r.audio = std::make_unique<CAudioResource>("a.mp2", kAudioMpeg, MPEGAudioInfo{mode, rate, 0});
  };
  CMPEGRes silent;
  EXPECT_EQ(silent.GetConformance(), 2);
  // With no bit rates of its own, the resource follows its attached audio: 256 in stereo gives 0,
  // as in the audio table.
  attach(silent, 256, 2);
  EXPECT_EQ(silent.GetConformance(), 0);
  CAVIRes avi;
  EXPECT_EQ(avi.GetConformance(), 2);
  attach(avi, 224, 1);
  EXPECT_EQ(avi.GetConformance(), 0);
  // A byte rate in the AVI itself outweighs the attached audio, whose mono 224 gave 0.
  avi.byteRate = 22050;
  EXPECT_EQ(avi.GetConformance(), 1);
  CStillRes still(kMediaGif);
  EXPECT_EQ(still.GetConformance(), 2);
  CVideoResource plain;
  EXPECT_EQ(plain.GetConformance(), 0);
  attach(plain, 224, 2);
  EXPECT_EQ(plain.GetConformance(), 1);
}

TEST(Resources, FormatTextsAndClasses) {
  struct Case {
    std::uint16_t code;
    const char* text;
  } cases[] = {
      {0, "unknown format"},
      {1, "MPEG Video Stream"},
      {2, "AVI File"},
      {3, "unknown format"},
      {4, "MPEG Video Stream"},
      {5, "Video CD MPEG Segment Play Item"},
      {6, "Video CD MPEG Audio/Video Track"},
      {9, "unknown format"},
      {10, "AVI File"},
      {15, "AVI File"},
      {16, "unknown format"},
  };
  for (const Case& c : cases) {
    auto r = NewResourceForType(c.code);
    EXPECT_EQ(r->GetFormatText(), c.text) << c.code;
    // Codes without a type of their own, here 3, 9 and 16, still yield an object, but its type
    // code is 0.
    EXPECT_EQ(r->GetTypeCode(), (c.code == 3 || c.code > 15 || (c.code >= 7 && c.code <= 9)) ? 0 : c.code);
  }
  CMPEGRes withAudio;
  withAudio.audioBitRate = 224000;
  EXPECT_EQ(withAudio.GetFormatText(), "MPEG System Stream");
  CVideoResource r;
  EXPECT_FALSE(r.Open("", nullptr));
  EXPECT_EQ(r.GetFrame(0), nullptr);
  EXPECT_EQ(r.GetErrorText(3), "Can't allocate enough memory (5)!");
  r.errorText = "gone";
  EXPECT_EQ(r.GetErrorText(3), "gone");
}

TEST(Resources, ArchiveOfEveryClassAndOfAnEmptySlot) {
  CVidResArray a;
  auto m = std::make_unique<CMPEGRes>(kMediaVcdTrack);
  m->sourcePath = "/media/a/MPEGAV/AVSEQ01.DAT";
  m->frameCount = 250;
  m->width = 352;
  m->height = 288;
  m->frameRate = 25000;
  m->duration = 10000;
  m->analysed = 1;
  m->audioBitRate = 224000;
  m->videoBitRate = 1150000;
  m->trackCount = 2;
  m->buildFlags = 1;
  m->audio = std::make_unique<CAudioResource>("/media/a/x.mp2", kAudioMpeg, MPEGAudioInfo{2, 224, 0});
  auto v = std::make_unique<CAVIRes>();
  v->valid = 1;
  v->channels = 2;
  v->reserved = 0xDEADBEEF;
  v->streamCount = 2;
  v->sampleRate = 44100;
  v->byteRate = 176400;
  auto s = std::make_unique<CStillRes>(kMediaTarga);
  s->frameCount = 1;
  s->duration = 5;
  a.Add(std::move(m));
  a.Add(std::move(v));
  a.Add(nullptr);
  a.Add(std::move(s));
  const auto bytes = pt::store(a);
  CVidResArray b;
  pt::load(b, bytes);
  ASSERT_EQ(b.GetSize(), 4);
  auto* m2 = dynamic_cast<CMPEGRes*>(b.GetAt(0));
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(m2->GetTypeCode(), kMediaVcdTrack);
  EXPECT_EQ(m2->videoBitRate, 1150000u);
  EXPECT_EQ(m2->buildFlags, 0);
  ASSERT_NE(m2->audio, nullptr);
  EXPECT_EQ(m2->audio->bitRate, 224);
  EXPECT_EQ(dynamic_cast<CAVIRes*>(b.GetAt(1))->reserved, 0xDEADBEEFu);
  ASSERT_NE(b.GetAt(2), nullptr);
  EXPECT_EQ(b.GetAt(2)->GetRuntimeClass(), RUNTIME_CLASS(CVideoResource));
  EXPECT_EQ(b.GetAt(3)->GetTypeCode(), kMediaTarga);
  auto again = pt::store(b);
  // The empty slot is written as an empty resource, so only the bytes agree.
  EXPECT_EQ(again, bytes);

  auto damaged = bytes;
  // Count, code, path, frame count, width, height, rate, duration, volume, then the tag.
  const std::size_t tag = 2 + 2 + 1 + std::string("/media/a/MPEGAV/AVSEQ01.DAT").size() + 4 + 2 + 2 + 4 + 4 + 1;
  ASSERT_EQ(damaged[tag], 'A');
  damaged[tag] = 'X';
  try {
    pt::load(b, damaged);
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badIndex);
  }
}

// The MPEG record's own code is what a save writes as the array's tag: a code of another class
// would save a file that loads as something else.
TEST(Resources, MpegRecordOfAnotherTypeIsRefused) {
  CVidResArray a;
  a.Add(std::make_unique<CMPEGRes>(kMediaMpegVideo));
  auto bytes = pt::store(a);
  // With an empty path the record's own code sits at offset 23, after the one-byte audio tag. The
  // array's code at offset 2 stays unchanged, so the class is still the MPEG one and the mismatch
  // is what gets refused.
  const std::size_t code = 2 + 2 + 1 + 4 + 2 + 2 + 4 + 4 + 1 + 1;
  ASSERT_EQ(bytes[code], kMediaMpegVideo);
  for (std::uint8_t other : {0, 2, 3, 10}) {
    bytes[code] = other;
    CVidResArray b;
    EXPECT_THROW(pt::load(b, bytes), CArchiveException) << int(other);
  }
  bytes[code] = kMediaVcdSegment;
  CVidResArray b;
  pt::load(b, bytes);
  EXPECT_EQ(b.GetAt(0)->GetTypeCode(), kMediaVcdSegment);
}

TEST(Resources, TheOpenResourceIsForgottenWhenItGoes) {
  auto a = std::make_unique<CMPEGRes>();
  CStillRes b;
  SetOpenResource(a.get());
  // b is not the open resource, so closing it must leave the pointer to a. Closing or destroying a
  // has to clear it, or OpenResource would return a dangling pointer.
  b.Close();
  EXPECT_EQ(OpenResource(), a.get());
  a->Close();
  EXPECT_EQ(OpenResource(), nullptr);
  SetOpenResource(a.get());
  a.reset();
  EXPECT_EQ(OpenResource(), nullptr);
}

// Streams ffmpeg makes, each judged as a Video CD player takes it: only the one made for a Video
// CD (and a still of a Video CD's high resolution) passes, every other says why.
TEST(Detection, StreamsAVideoCdCannotTakeAsTheyAreSayWhy) {
  REQUIRE_TOOL(ffmpeg, "ffmpeg");
  pt::TempDir dir;
  // The test picture has no end of its own, so each case needs -t or -frames:v for ffmpeg to
  // finish. 30000/1001 is 29.97 frames a second; options after the input may change size and rate.
  const std::string source = "testsrc=size=352x240:rate=30000/1001";
  // Some rows differ by one property to show the edge: 24000/1001, or 23.976, passes but exactly
  // 24 does not, and 704x480 passes as a still but not as motion.
  struct Case {
    const char* file;
    std::vector<std::string> options;  // after the input
    bool still;
    const char* why;  // "" when it can go as it is
  } cases[] = {
      {"ready.mpg", {"-t", "1", "-target", "ntsc-vcd"}, false, ""},
      {"pal.mpg", {"-t", "1", "-target", "pal-vcd"}, false, ""},
      {"plain.mpg", {"-t", "1", "-c:v", "mpeg1video", "-f", "mpeg"}, false, "packs are up to"},
      {"dvd.mpg", {"-t", "1", "-c:v", "mpeg2video", "-f", "vob"}, false, "MPEG-2 program stream"},
      {"video.mpv", {"-t", "1", "-c:v", "mpeg2video", "-f", "mpeg2video"}, false, "video is MPEG-2"},
      {"small.mpg", {"-t", "1", "-target", "ntsc-vcd", "-s", "320x240"}, false, "pictures are 320x240"},
      {"fast.mpg",
       {"-t", "1", "-c:v", "mpeg1video", "-b:v", "2500k", "-minrate", "2500k", "-maxrate", "2500k", "-bufsize", "2000k",
        "-muxrate", "3000k", "-f", "vcd"},
       false,
       "video bit rate is 2500000"},
      {"film.mpg", {"-t", "1", "-target", "ntsc-vcd", "-r", "24000/1001"}, false, ""},
      {"film24.mpg",
       {"-t", "1", "-c:v", "mpeg1video", "-b:v", "1150k", "-minrate", "1150k", "-maxrate", "1150k", "-bufsize", "327k",
        "-r", "24", "-f", "vcd"},
       false,
       "its pictures come at 24 frames a second; a Video CD plays 29.97, 25 or 23.976"},
      {"fast-pal.mpg", {"-t", "1", "-target", "pal-vcd", "-r", "50"}, false, "come at 50 frames a second"},
      {"large.mpv", {"-frames:v", "1", "-s", "704x480", "-c:v", "mpeg1video", "-f", "mpeg1video"}, true, ""},
      {"large-motion.mpv",
       {"-t", "1", "-s", "704x480", "-c:v", "mpeg1video", "-f", "mpeg1video"},
       false,
       "pictures are 704x480"},
  };
  for (const Case& c : cases) {
    const std::filesystem::path file = dir.path() / c.file;
    std::vector<std::string> make = {ffmpeg, "-loglevel", "error", "-f", "lavfi", "-i", source};
    make.insert(make.end(), c.options.begin(), c.options.end());
    make.push_back(file.string());
    std::string log;
    ASSERT_EQ(pt::runTool(make, &log), 0) << c.file << ": " << log;
    const std::string why = VideoCdStreamProblem(file.string(), c.still);
    // An empty why demands an empty answer; otherwise part of the message is enough, so the rest
    // of its wording can change.
    if (*c.why == 0)
      EXPECT_EQ(why, "") << c.file;
    else
      EXPECT_NE(why.find(c.why), std::string::npos) << c.file << ": " << why;
  }
}

}  // namespace
}  // namespace vcdforge
