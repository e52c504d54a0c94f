// Audio tracks judged by sox: WAV files converted for a recorder, and a layout of a data session
// and WAV tracks written into a disc image and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "audio_fakes.h"
#include "engine_test_support.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/image_track_source.h"
#include "wave_fixture.h"

namespace engine::testing {
namespace {

using platform::testing::readFile;
using platform::testing::runTool;
using platform::testing::TempDir;

// Gives each test an environment, a temporary folder and the audio fakes, and uses sox both to
// make the input tones and to judge the results, so that the project's own WAV code is not its
// only check.
class AudioOracle : public platform::testing::HomeFixture {
 protected:
  // A 440 Hz tone of `frames` frames made by sox.
  void tone(const std::string& sox, const std::filesystem::path& p, std::uint32_t rate, int channels, int bits,
            std::uint32_t frames) {
    std::string out;
    // -D turns dithering off, so no noise is added to the samples. The "s" after the count makes
    // sox read it as samples, not seconds, which gives lengths that fall exactly on block
    // boundaries.
    ASSERT_EQ(
        runTool({sox, "-D", "-r", std::to_string(rate), "-c", std::to_string(channels), "-n", "-b",
                 std::to_string(bits), p.string(), "synth", std::to_string(frames) + "s", "sine", "440", "vol", "0.6"},
                &out),
        0)
        << out;
  }
  // The "RMS amplitude" line of `sox FILE -n stat`.
  static double rms(const std::string& sox, const std::filesystem::path& p) {
    std::string out;
    // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(runTool({sox, p.string(), "-n", "stat"}, &out), 0) << out;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("RMS     amplitude:", 0) == 0) return std::stod(line.substr(18));
    ADD_FAILURE() << out;
    return 0;
  }
  // sox's description of a file: "Sample Rate", "Channels", "Precision" ...
  static std::map<std::string, std::string> soxInfo(const std::string& sox, const std::string& p) {
    std::string out;
    EXPECT_EQ(runTool({sox, "--i", p}, &out), 0) << out;
    std::map<std::string, std::string> fields;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      // Splits at the first colon, as values such as durations contain colons too. Keys are padded
      // before the colon, so both sides are trimmed for lookups by plain name.
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon), value = line.substr(colon + 1);
      while (!key.empty() && key.back() == ' ') key.pop_back();
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      fields[key] = value;
    }
    return fields;
  }

  ScopedEnvironment env;
  TempDir dir;
  // Built from `dir`, so it has to be declared after it. Destruction runs in reverse, which
  // removes the services before the folder goes.
  ScopedAudioServices audio{dir / "cache"};
};

TEST_F(AudioOracle, LowQualityWavIsConvertedIntoACdQualityTemporaryFile) {
  REQUIRE_TOOL(sox, "sox");
  // One second of 8-bit mono at half the CD rate, so rate, channel count and sample size all have
  // to change.
  tone(sox, dir / "low.wav", 22050, 1, 8, 22050);
  auto w = WAVResource::Create((dir / "low.wav").string());
  ASSERT_NE(w, nullptr);
  CollectingSink sink;
  ASSERT_EQ(w->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  ASSERT_EQ(sink.pieces.size(), 1u);
  const std::string converted = sink.pieces[0].fileName;
  const std::string name = std::filesystem::path(converted).filename().string();
  EXPECT_EQ(std::filesystem::path(converted).parent_path(), env.tempFolder);
  EXPECT_EQ(name.substr(0, 4), "CDWO");
  // Four characters stand between the "CDWO" prefix and the extension; their value is left open.
  EXPECT_EQ(name.substr(8), ".TMP");

  std::string type;
  ASSERT_EQ(runTool({sox, "--i", "-t", converted}, &type), 0) << type;
  // Compares three characters because the tool's output can end in a line break.
  EXPECT_EQ(type.substr(0, 3), "wav");
  auto info = soxInfo(sox, converted);
  EXPECT_EQ(info["Sample Rate"], "44100");
  EXPECT_EQ(info["Channels"], "2");
  EXPECT_EQ(info["Precision"], "16-bit");
  // The piece is the data chunk: 44100 stereo frames of 4 bytes after the 44-byte header.
  EXPECT_EQ(sink.pieces[0].start, 44u);
  // One second at 44100 frames is 176400 bytes, so the piece ends at 176444, which is also the
  // file size: nothing follows the data chunk.
  EXPECT_EQ(sink.pieces[0].end, 44u + 44100 * 4);
  EXPECT_EQ(std::filesystem::file_size(converted), 44u + 44100 * 4);
}

// A CD track read during the recording: the player's extraction (a tone made by sox) becomes a
// temporary copy that goes to the recorder as a CD-quality piece, and goes away afterwards.
TEST_F(AudioOracle, CdTrackIsExtractedIntoATemporaryCopy) {
  REQUIRE_TOOL(sox, "sox");
  // A CD block is 588 stereo frames of 4 bytes, or 2352 bytes, so this tone fills exactly the 12
  // blocks set as the track's length below.
  tone(sox, dir / "extracted.wav", 44100, 2, 16, 588 * 12);
  audio.player.waveBytes = readFile(dir / "extracted.wav");
  // With the cache off, the extraction has to go to the temporary folder, as checked below.
  audio.cache.enabled = false;
  // Uses the same signature as the resource below, linking the track to its disc. The registration
  // lives outside the fixture, so the test clears it at the end.
  RegisterDiscSignature(0x5150, "Band", "Album");
  CDResource cd;
  cd.SetDiscSignature(0x5150);
  cd.SetTrackNumber(4);
  cd.SetCdLength(12);
  CollectingSink sink;
  ASSERT_EQ(cd.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  ASSERT_EQ(sink.pieces.size(), 1u);
  const std::string copy = sink.pieces[0].fileName;
  EXPECT_EQ(std::filesystem::path(copy).parent_path(), env.tempFolder);
  auto info = soxInfo(sox, copy);
  EXPECT_EQ(info["Sample Rate"], "44100");
  EXPECT_EQ(info["Channels"], "2");
  EXPECT_EQ(info["Precision"], "16-bit");
  EXPECT_EQ(sink.pieces[0].end - sink.pieces[0].start, 12u * 2352);
  // Track number 4 reaches the player as index 3, since its tracks count from zero.
  EXPECT_EQ(audio.player.copies.at(0).trackIndex, 3);
  // Deletes the copy, so the checks that read it have to come first.
  cd.ReleaseTempFiles();
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(cd.IsPreRecorded(), 0);
  ClearDiscSignatures();
}

TEST_F(AudioOracle, DataSessionAndWavTracksThroughADiscImage) {
  REQUIRE_TOOL(sox, "sox");
  tone(sox, dir / "cd.wav", 44100, 2, 16, 588 * 30);   // 30 blocks, CD format
  // 294 frames at 22050 Hz last as long as 588 at 44100 Hz, so each group of 294 becomes one CD
  // block.
  tone(sox, dir / "low.wav", 22050, 1, 16, 294 * 40);  // 40 blocks once converted
  WaveSpec exact;
  // Exactly 7 blocks, so no padding is needed and the samples can be compared byte for byte.
  exact.channels = 2, exact.rate = 44100, exact.bits = 16, exact.data = pattern(7 * 2352, 5);
  platform::testing::writeFile(dir / "exact.wav", buildWave(exact));

  DiscDescriptor disc;
  auto data = std::make_unique<SesnDescriptor>();
  auto dataTrack = std::make_unique<TrackDescriptor>();
  dataTrack->SetTrackType(1);
  dataTrack->SetName("Data");
  const Bytes dataBytes = pattern(3 * 2048, 8);
  dataTrack->AddSource(std::make_unique<MemorySource>(dataBytes, 3));
  data->AddTrack(std::move(dataTrack));
  disc.AppendSession(std::move(data));
  auto audioSession = std::make_unique<SesnDescriptor>();
  // The order fixes the track indexes used below: 0 and 1 are in CD format already, 2 is the one
  // to be converted.
  for (const char* f : {"cd.wav", "exact.wav", "low.wav"}) {
    auto t = std::make_unique<TrackDescriptor>();
    t->SetTrackType(common::kTrackAudio);
    t->SetName(f);
    auto w = WAVResource::Create((dir / f).string());
    ASSERT_NE(w, nullptr);
    t->AddSource(std::move(w));
    audioSession->AddTrack(std::move(t));
  }
  disc.AppendSession(std::move(audioSession));

  const auto path = dir / "disc.cif";
  {
    // The scope ends the writer's life before the file is opened again for reading.
    CDiscImageFile img(path.string());
    ASSERT_TRUE(img.OpenForWrite());
    ASSERT_TRUE(img.WriteHeader(disc));
    // Tracks are written after the header and in the layout's own order, session by session.
    for (int s = 0; s < disc.GetSessionCount(); ++s)
      for (int t = 0; t < disc.GetSession(s)->GetTrackCount(); ++t)
        ASSERT_EQ(disc.GetSession(s)->GetTrack(t)->WriteToImage(&img, nullptr, nullptr), kDelivered);
    ASSERT_TRUE(img.Close(true));
  }
  EXPECT_TRUE(env.messages.shown.empty());

  // A new object, so the layout and data checked from here on come from the file and not from the
  // writer's memory.
  CDiscImageFile img(path.string());
  ASSERT_TRUE(img.IsValid());
  DiscDescriptor back;
  ASSERT_TRUE(img.ReadDisc(back));
  ASSERT_EQ(back.GetSessionCount(), 2);
  auto delivered = [](const TrackDescriptor& t) {
    CollectingSink sink;
    EXPECT_EQ(t.GetFirstSource()->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
    return deliveredBytes(sink.pieces);
  };
  EXPECT_EQ(delivered(*back.GetSession(0)->GetTrack(0)), dataBytes);
  const SesnDescriptor& a = *back.GetSession(1);
  ASSERT_EQ(a.GetTrackCount(), 3);
  // CD-format files arrive sample for sample.
  for (int i : {0, 1}) {
    const std::string f = i == 0 ? "cd.wav" : "exact.wav";
    CWaveFile src((dir / f).string());
    const Bytes file = readFile(dir / f);
    // Cuts the samples out of the WAV file, since the image delivers track data without the WAV
    // header.
    const Bytes samples(file.begin() + src.GetDataStart(), file.begin() + src.GetDataEnd());
    EXPECT_EQ(a.GetTrack(i)->GetLength(), src.GetLength()) << f;
    EXPECT_EQ(delivered(*a.GetTrack(i)), samples) << f;
  }
  // The converted tone keeps its length and its level.
  const Bytes converted = delivered(*a.GetTrack(2));
  EXPECT_EQ(converted.size(), 40u * 2352);
  EXPECT_EQ(a.GetTrack(2)->GetLength(), 40u);
  // The delivered bytes are bare samples, so they get a WAV header again before sox can measure
  // them.
  WaveSpec cd;
  cd.channels = 2, cd.rate = 44100, cd.bits = 16, cd.data = converted;
  platform::testing::writeFile(dir / "back.wav", buildWave(cd));
  const double before = rms(sox, dir / "low.wav"), after = rms(sox, dir / "back.wav");
  // Guards the comparison below, which two silent files would also pass. A sine at volume 0.6 has
  // an RMS of about 0.42, so one percent allows a drift of roughly 0.004.
  ASSERT_GT(before, 0.1);
  EXPECT_NEAR(after, before, before * 0.01);
}

}  // namespace
}  // namespace engine::testing
