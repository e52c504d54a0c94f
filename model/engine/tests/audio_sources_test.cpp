// The audio track sources: their archives, delivery of WAV files and CD tracks to a recorder's
// source list, gap pieces, and the CD track's copies and music-cache states.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>

#include "audio_fakes.h"
#include "engine_test_support.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_descriptor.h"
#include "platform/core/profile.h"
#include "platform/core/testing/archive_io.h"
#include "wave_fixture.h"

namespace engine::testing {
namespace {

using platform::CArchiveException;
using platform::DriveType;
using platform::testing::TempDir;
using platform::testing::writeFile;

// CD-quality audio of `blocks` blocks (plus `extra` bytes) with a pattern a test can find again.
WaveBytes cdWave(std::uint32_t blocks, std::uint32_t extra = 0, std::uint8_t seed = 3) {
  // A block is 2352 bytes, 588 frames of 4 bytes (44100 / 75), so cdWave(10, 1000) holds 24520
  // bytes and ends inside its eleventh block. Different seeds give different patterns.
  WaveSpec s;
  s.channels = 2, s.rate = 44100, s.bits = 16;
  s.data = pattern(std::size_t{blocks} * 2352 + extra, seed);
  return buildWave(s);
}

// Stands in for the recorder. `refuse` alone decides whether a piece is rejected; `memoryFailure`
// just changes the reason given when the caller asks afterwards.
class PieceList : public PieceSink {
 public:
  bool AddSource(const SourceDescriptor& p) override {
    // A refused piece is not kept, so `pieces` holds exactly what was accepted and an empty list
    // proves that nothing got through.
    if (refuse) return false;
    pieces.push_back(p);
    return true;
  }
  bool WasMemoryFailure() const override { return memoryFailure; }
  std::vector<SourceDescriptor> pieces;
  bool refuse = false, memoryFailure = false;
};

// Shared setup for the source tests: files in a folder of their own, a fake player, cache, volume
// table and log reached through `audio`, and messages and temporary names recorded by `env`.
class AudioSources : public platform::testing::HomeFixture {
 protected:
  std::string file(const std::string& name, const WaveBytes& bytes) {
    const auto p = dir / name;
    writeFile(p, bytes);
    return p.string();
  }
  std::unique_ptr<WAVResource> wav(const std::string& path) {
    auto w = WAVResource::Create(path);
    // EXPECT rather than ASSERT, because the ASSERT macros return void and don't compile in a
    // function that returns a value. After a failure the null pointer still reaches the caller.
    EXPECT_NE(w, nullptr) << path;
    return w;
  }
  // Builds a CD source from its numbers alone, without asking the player for a disc. Signature and
  // track number are what the profile, the cache and the player are later checked against.
  // `std::to_string` prints the 8-bit number as digits, so 3 gives "Track 3".
  static std::unique_ptr<CDResource> cdTrack(std::uint32_t signature, std::uint8_t number, std::uint32_t blocks) {
    auto cd = std::make_unique<CDResource>();
    cd->SetDiscSignature(signature);
    cd->SetTrackNumber(number);
    cd->SetCdLength(blocks);
    cd->SetTitle("Track " + std::to_string(number));
    return cd;
  }
  bool inTempFolder(const std::string& path) const {
    const std::string name = std::filesystem::path(path).filename().string();
    // Accepts names such as CDWO0007.TMP directly in the temporary folder. The length test has to
    // come first: `substr(8)` throws on a name shorter than 8 characters, and the digit check
    // walks positions 4 to 7 without a bound of its own.
    return std::filesystem::path(path).parent_path() == env.tempFolder && name.size() == 12 &&
           name.rfind("CDWO", 0) == 0 && name.substr(8) == ".TMP" &&
           std::all_of(name.begin() + 4, name.begin() + 8,
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  }

  ScopedEnvironment env;
  TempDir dir;
  // Declared after `dir` because its cache path is built from it. Members are destroyed in
  // reverse, so the services go away before their folder does.
  ScopedAudioServices audio{dir / "cache"};
};

// Overwrites the u16 at `at`, which must be the version word 0.
Bytes withWord(Bytes b, std::size_t at, std::uint16_t v) {
  // Stops an offset that has drifted from going unnoticed: if the archive layout changes, the two
  // bytes there are probably not 0 and the failure names the offset. The shift binds tighter than
  // `|`, so the word is read low byte first, the order in which it is written back below.
  EXPECT_EQ(b.at(at) | b.at(at + 1) << 8, 0) << at;
  b[at] = static_cast<std::uint8_t>(v), b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  return b;
}

// Loads changed bytes into a new T and demands the badSchema cause. A load that succeeds is a
// failure, and so is another cause; an exception of another type leaves the helper and fails the
// test by itself.
template <class T>
void expectBadSchema(Bytes bytes) {
  T fresh;
  try {
    platform::testing::load(fresh, std::move(bytes));
    ADD_FAILURE() << "loaded";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
  }
}

TEST_F(AudioSources, WavSourceRoundTripsAndRefusesOtherVersions) {
  const std::string path = file("a.wav", cdWave(4));
  // Volumes are looked up by path prefix, so this entry makes the whole test folder a remote
  // share, and the source's drive type has a value other than that of a plain local file.
  audio.volumes.byPrefix[dir.path().string()] = {DriveType::remote, "/net/share"};
  auto w = wav(path);
  w->SetName("shown name");
  w->SetPreRecordedFile(dir / "copy.tmp", nullptr);
  auto sig = std::make_unique<CDSig>();
  sig->signature = 77, sig->artist = "A";
  w->SetSubInfo("US", std::move(sig));

  const Bytes bytes = platform::testing::store(*w);
  WAVResource back;
  platform::testing::load(back, bytes);
  EXPECT_EQ(back.GetName(), "shown name");
  EXPECT_EQ(back.GetWavePath(), path);
  EXPECT_EQ(back.GetLengthInBlocks(), 4u);
  EXPECT_EQ(back.IsPreRecorded(), 1);
  EXPECT_EQ(back.GetPreRecordedFile(), (dir / "copy.tmp").string());
  EXPECT_EQ(back.GetDriveType(), DriveType::remote);
  platform::CObject* info = nullptr;
  ASSERT_TRUE(back.LookupSubInfo("US", info));
  EXPECT_EQ(dynamic_cast<CDSig&>(*info).signature, 77u);
  // Storing the loaded object again must give identical bytes, which also covers stored fields
  // that have no getter check above.
  EXPECT_EQ(platform::testing::store(back), bytes);

  // The source's own word follows the base word, the audio word, the drive type and the map
  // (a count, its key and a CDSig with its class tag).
  expectBadSchema<WAVResource>(withWord(bytes, 2, 1));
  // Without sub info the map shrinks to its count, so the offset can be worked out: 2 bytes of
  // base word, 2 of audio word and 4 for drive type and count put the source's own word at 8.
  WAVResource plain;
  plain.SetSourceFile(path);
  expectBadSchema<WAVResource>(withWord(platform::testing::store(plain), 8, 1));
}

TEST_F(AudioSources, CdSourceStoresItsCopyOnlyWhenItOutlivesTheRecording) {
  // The fake player hands out these bytes when a track is copied. Five blocks match the length
  // given to the tracks below, so the copy and the record agree.
  audio.player.waveBytes = cdWave(5);
  RegisterDiscSignature(0xABCD, "Artist", "Title");
  auto cd = cdTrack(0xABCD, 3, 5);
  const Bytes fromCd = platform::testing::store(*cd);
  CDResource back;
  platform::testing::load(back, fromCd);
  EXPECT_EQ(back.GetDiscSignature(), 0xABCDu);
  EXPECT_EQ(back.GetTrackNumber(), 3);
  EXPECT_EQ(back.GetCdLength(), 5u);
  EXPECT_EQ(back.GetName(), "Track 3");
  EXPECT_EQ(back.IsPreRecorded(), 0);
  // No sub info was set, so the CD source's own version word sits at offset 8, as in the plain WAV
  // source of the previous test.
  expectBadSchema<CDResource>(withWord(fromCd, 8, 1));

  // A permanent copy is stored with its record; a temporary one only as "pre-recorded".
  const std::string permanent = (dir / "perm.wav").string();
  ASSERT_EQ(cd->PreRecord(permanent, CDResource::kPreRecordPermanent, 0, nullptr), 1);
  CDResource p;
  platform::testing::load(p, platform::testing::store(*cd));
  EXPECT_EQ(p.IsPreRecorded(), 1);
  EXPECT_EQ(p.GetPreRecordedFile(), permanent);
  EXPECT_EQ(p.GetLengthInBlocks(), 5u);

  auto temp = cdTrack(0xABCD, 4, 5);
  ASSERT_EQ(temp->PreRecord((dir / "temp.wav").string(), CDResource::kPreRecordTemporary, 0, nullptr), 1);
  CDResource t;
  platform::testing::load(t, platform::testing::store(*temp));
  // After loading, the flag is 1 while the path is empty. Code that reads the flag must not take
  // it as proof that there is a file name.
  EXPECT_EQ(t.IsPreRecorded(), 1);
  EXPECT_EQ(t.GetPreRecordedFile(), "");
  // The signature table is reached through free functions and is not a fixture member, so it is
  // emptied here to keep these entries out of later tests.
  ClearDiscSignatures();
}

TEST_F(AudioSources, DiscSignatureTableRoundTripsAndArtistIsEmptyWithoutEntry) {
  ClearDiscSignatures();
  RegisterDiscSignature(1, "One", "First");
  RegisterDiscSignature(2, "Two", "Second");
  RegisterDiscSignature(1, "", "ignored");  // both texts needed to replace
  // The archive lives in an inner scope so that it is closed before the bytes are taken; an
  // archive may hold back data until then.
  platform::MemoryArchiveStream s;
  {
    platform::CArchive ar(s, platform::CArchive::store);
    SerializeDiscSignatures(ar);
  }
  Bytes bytes = s.take();
  // Emptied before loading, so that what is found afterwards can come only from the archive.
  ClearDiscSignatures();
  {
    platform::MemoryArchiveStream in(bytes);
    platform::CArchive ar(in, platform::CArchive::load);
    SerializeDiscSignatures(ar);
  }
  // ASSERT, because the next lines dereference the result. "First" also shows that the
  // registration with an empty artist changed nothing.
  ASSERT_TRUE(FindDiscSignature(1));
  EXPECT_EQ(FindDiscSignature(1)->title, "First");
  EXPECT_EQ(FindDiscSignature(2)->artist, "Two");

  auto cd = cdTrack(2, 1, 300);
  EXPECT_EQ(cd->GetArtist(), "Two");
  EXPECT_EQ(cd->GetDiscTitle(), "Second");
  auto unknown = cdTrack(99, 1, 300);
  EXPECT_EQ(unknown->GetArtist(), "");
  EXPECT_EQ(unknown->GetDiscTitle(), "");

  // The class tag's schema: "CDSig" preceded by its schema and name length.
  const std::string name = "CDSig";
  // In an MFC archive a new class is written as a tag, a schema word, a name length word and the
  // name, so the schema starts 4 bytes before the name: 2 for itself and 2 for the length. If the
  // name is absent, `at` equals the size and the assertion below stops the test.
  const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) - bytes.begin();
  ASSERT_LT(static_cast<std::size_t>(at), bytes.size());
  bytes = withWord(bytes, static_cast<std::size_t>(at) - 4, 1);
  platform::MemoryArchiveStream in(bytes);
  platform::CArchive ar(in, platform::CArchive::load);
  try {
    // The table is loaded by a free function instead of an object, so `expectBadSchema` can't be
    // used and its pattern is repeated here.
    SerializeDiscSignatures(ar);
    ADD_FAILURE() << "loaded";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
  }
  ClearDiscSignatures();
}

TEST_F(AudioSources, FormatTextAndRefusedFiles) {
  // The rate is shown in kHz with three decimals, zeros included: 8000 becomes "8.000" and 11025
  // becomes "11.025". Two blanks follow the first comma.
  const struct {
    std::uint32_t rate;
    std::uint16_t bits, channels;
    const char* text;
  } cases[] = {
      {11025, 8, 2, "11.025 kHz,  8 bits per sample, stereo"},
      {22050, 16, 1, "22.050 kHz,  16 bits per sample, mono"},
      {44100, 16, 2, "44.100 kHz,  16 bits per sample, stereo"},
      {8000, 8, 1, "8.000 kHz,  8 bits per sample, mono"},
  };
  for (const auto& c : cases) {
    WaveSpec s;
    s.rate = c.rate, s.bits = c.bits, s.channels = c.channels, s.data = pattern(400, 1);
    // Built with SetSourceFile and not with Create, so the text is tested apart from Create's
    // checks; 44100 / 8000 is 5.5125, not a whole number.
    WAVResource w;
    w.SetSourceFile(file("f.wav", buildWave(s)));
    std::string text;
    w.GetFormatText(text);
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(WAVResource::Create(file("x.wav", {'n', 'o', 'p', 'e'})), nullptr);
  // 44100 / 12000 is 3.675, so this file is refused for its rate although it is a well-formed WAV
  // file; the four bytes before it are no WAV file at all.
  WaveSpec odd;
  odd.rate = 12000, odd.data = pattern(400, 1);  // 44100 is no multiple of it
  EXPECT_EQ(WAVResource::Create(file("odd.wav", buildWave(odd))), nullptr);
  // One message per refusal, in call order: 60 for the file that is no WAV, 63 for the rate. The
  // name check after it relies on that order.
  EXPECT_EQ(env.messages.ids(), (std::vector<int>{60, 63}));
  EXPECT_NE(env.messages.shown[0].second.find("x.wav will not be added"), std::string::npos);
}

// Delivery to a recorder.

// The whole data chunk goes to the recorder; a last partial block (shorter or longer than half a
// block) is padded with silence to a whole block instead of being cut off.
TEST_F(AudioSources, CdFormatPiecesCoverTheWholeDataChunkPaddedToWholeBlocks) {
  struct Case {
    std::uint32_t blocks, extra;
  };
  // Half a block is 1176 bytes, so 1000 and 2000 lie on either side of it. Rounding to the nearest
  // block would treat them differently; both must be rounded up.
  for (const Case c : {Case{10, 0}, Case{10, 1000}, Case{10, 2000}}) {
    SCOPED_TRACE(c.extra);
    const std::string path = file("long" + std::to_string(c.extra) + ".wav", cdWave(c.blocks, c.extra));
    auto w = wav(path);
    PieceList sink;
    ASSERT_EQ(w->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
    ASSERT_EQ(sink.pieces.size(), 1u);
    const SourceDescriptor& p = sink.pieces[0];
    EXPECT_EQ(p.fileName, path);
    EXPECT_EQ(p.start, w->Wave().GetDataStart());
    // `end` stays at the last real byte and `padTo` carries the rounding. With 1000 extra bytes
    // the piece has 24520 bytes and is padded to 11 * 2352 = 25872, which adds 1352 bytes of
    // silence.
    EXPECT_EQ(p.end, w->Wave().GetDataEnd());
    EXPECT_EQ(p.end - p.start, c.blocks * 2352 + c.extra);
    EXPECT_EQ(p.padTo, p.start + (c.blocks + (c.extra ? 1 : 0)) * 2352);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.sourceBlockSize, 0);
    EXPECT_EQ(w->GetTempSpaceBytes(), 0u);
  }
}

TEST_F(AudioSources, SlowVolumesAreCopiedUnlessTheSystemTestsSayOtherwise) {
  // An absent setting is a case of its own, distinct from 0: a remote volume is copied when
  // nothing is set, and 0 turns that off, for a CD-ROM drive as well.
  const struct {
    DriveType type;
    std::optional<std::uint32_t> enableCaching;
    bool copied;
  } cases[] = {
      {DriveType::fixed, std::nullopt, false},
      {DriveType::remote, std::nullopt, true},
      {DriveType::remote, 0u, false},
      {DriveType::remote, 1u, true},
      {DriveType::removable, std::nullopt, true},
      {DriveType::cdrom, 0u, false},
  };
  const std::string path = file("net.wav", cdWave(3));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    // The second value is the volume's root. It links the two tables: the file's path leads to
    // "/mnt/far", and the caching setting is stored under that root.
    audio.volumes.byPrefix[dir.path().string()] = {c.type, "/mnt/far"};
    // The host's settings outlive a pass of the loop, so without this a case with no setting would
    // inherit the one before it.
    audio.host.rates.clear();
    if (c.enableCaching) audio.host.rates["/mnt/far"].values["Enable Caching"] = *c.enableCaching;
    auto w = wav(path);
    // Asked before delivery, while the copy is still to be made: 3 * 2352 = 7056 bytes, or 0 if
    // the file is read in place.
    EXPECT_EQ(w->GetTempSpaceBytes(), c.copied ? 3u * 2352 : 0u);
    PieceList sink;
    ASSERT_EQ(w->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
    ASSERT_EQ(sink.pieces.size(), 1u);
    if (c.copied) {
      EXPECT_TRUE(inTempFolder(sink.pieces[0].fileName)) << sink.pieces[0].fileName;
      EXPECT_EQ(w->IsPreRecorded(), 1);
      EXPECT_EQ(w->GetPreRecordedFile(), sink.pieces[0].fileName);
      EXPECT_EQ(platform::testing::readFile(sink.pieces[0].fileName), platform::testing::readFile(path));
      // Releasing deletes the copy and also drops the pre-recorded state, so the source no longer
      // points to a file that is gone.
      w->ReleaseTempFiles();
      EXPECT_FALSE(std::filesystem::exists(sink.pieces[0].fileName));
      EXPECT_EQ(w->IsPreRecorded(), 0);
    } else {
      EXPECT_EQ(sink.pieces[0].fileName, path);
      EXPECT_EQ(w->IsPreRecorded(), 0);
    }
  }
}

TEST_F(AudioSources, OtherFormatsAreConvertedIntoANumberedTemporaryFile) {
  WaveSpec s;
  // One second of sound, 22050 one-byte samples. As CD audio a second takes 75 blocks or 176400
  // bytes, so the space needed is far more than the size of the source file.
  s.rate = 22050, s.bits = 8, s.channels = 1, s.data = pattern(22050, 9);
  auto w = wav(file("low.wav", buildWave(s)));
  EXPECT_EQ(w->GetTempSpaceBytes(), w->GetLengthInBlocks() * 2352);
  PieceList sink;
  ASSERT_EQ(w->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  ASSERT_EQ(sink.pieces.size(), 1u);
  const std::string converted = sink.pieces[0].fileName;
  EXPECT_TRUE(inTempFolder(converted)) << converted;
  // The converted file is opened again on its own, so its format and the piece's limits are
  // checked against its real header. The piece covers the data chunk and leaves the header out.
  CWaveFile out(converted);
  EXPECT_TRUE(out.IsCDFormat());
  EXPECT_EQ(sink.pieces[0].start, out.GetDataStart());
  EXPECT_EQ(sink.pieces[0].end, out.GetDataEnd());
  EXPECT_EQ(w->GetTempSpaceBytes(), 0u);  // the copy exists now
}

TEST_F(AudioSources, DeliveryFailuresAreShownAndLogged) {
  const std::string path = file("a.wav", cdWave(3));
  {
    auto w = wav(path);
    PieceList sink;
    sink.refuse = true;
    EXPECT_EQ(w->WriteToRecorder(sink, nullptr, nullptr), kNotDeliveredByChoice);
    // The same refusal now counts as lack of memory, which changes the message from 51 to 50 but
    // not the answer.
    sink.memoryFailure = true;
    EXPECT_EQ(w->WriteToRecorder(sink, nullptr, nullptr), kNotDeliveredByChoice);
  }
  {
    // The volume has to be slow here: a CD-format file on a fixed disk is delivered in place and
    // would never ask for the temporary name that is about to fail.
    audio.volumes.byPrefix[dir.path().string()] = {DriveType::remote, "/mnt/far"};
    auto w = wav(path);
    env.temp.failNames = true;
    PieceList sink;
    EXPECT_EQ(w->WriteToRecorder(sink, nullptr, nullptr), kNotDeliveredByChoice);
    env.temp.failNames = false;
  }
  EXPECT_EQ(env.messages.ids(), (std::vector<int>{51, 50, 99}));
  ASSERT_EQ(audio.log.size(), 3u);
  // The log gets the very text that was shown, not a version of its own.
  EXPECT_EQ(audio.log[0], env.messages.shown[0].second);
  EXPECT_NE(audio.log[0].find("\"" + path + "\""), std::string::npos);
}

TEST_F(AudioSources, MissingFileAsksTheProgressWindow) {
  const std::string path = file("gone.wav", cdWave(3));
  audio.volumes.byPrefix[dir.path().string()] = {DriveType::removable, "/media/stick"};
  // Kept because the test deletes the file several times and the retry has to find the same
  // contents again.
  const Bytes keep = platform::testing::readFile(path);

  // Cancel gives the source up: the track reports it as skipped.
  TrackDescriptor track;
  track.SetTrackType(common::kTrackAudio);
  track.AddSource(wav(path));
  // Deleted after the source was made, since creating the source needs a readable file. The loss
  // is then noticed during delivery.
  std::filesystem::remove(path);
  // No answer is set, and the window then cancels.
  AnsweringWindow window;
  PieceList sink;
  EXPECT_EQ(track.WriteToRecorder(sink, &window, nullptr, nullptr), kNotDeliveredByChoice);
  EXPECT_EQ(track.GetFailedSource(), 0);
  EXPECT_EQ(track.GetFirstSource()->IsEnabled(), 0u);
  ASSERT_EQ(window.locateTexts.size(), 1u);
  EXPECT_EQ(window.locateTexts[0], std::string(EngineStrings().Text(1269)) +
                                       " Please ensure that the source disk is in drive \"/media/stick\" and retry.");
  EXPECT_TRUE(env.messages.shown.empty());

  // Retry after the file came back delivers; "Use Track" answers 2, which the track reports as
  // an error already dealt with.
  auto w = wav(file("gone.wav", keep));
  std::filesystem::remove(path);
  window.locateAnswers = {kLocateRetry};
  // Puts the file back while the question is open, so the retry that follows finds it. It also
  // checks that the request names the source that is missing.
  window.onLocate = [&](LocateFileRequest& r) {
    EXPECT_EQ(r.source, w.get());
    writeFile(path, keep);
  };
  EXPECT_EQ(w->WriteToRecorder(sink, &window, nullptr), kDelivered);
  std::filesystem::remove(path);
  window.locateAnswers = {kLocateUseTrack};
  EXPECT_EQ(w->WriteToRecorder(sink, &window, nullptr), kNotDeliveredByChoice);
  // Unlike after Cancel, the source stays enabled. A WAV file has no CD track to fall back on, so
  // this answer delivers nothing.
  EXPECT_EQ(w->IsEnabled(), 1u);
}

TEST_F(AudioSources, PregapPieceComesFirstWhenTheRecorderAsksForIt) {
  const std::string path = file("a.wav", cdWave(3));
  // Each case gets a new track, because a delivery leaves the name of the gap file in it.
  auto makeTrack = [&] {
    auto t = std::make_unique<TrackDescriptor>();
    t->SetTrackType(common::kTrackAudio);
    t->AddSource(wav(path));
    return t;
  };
  FakeDevice device;
  {  // no pregap wanted
    auto t = makeTrack();
    PieceList sink;
    EXPECT_EQ(t->WriteToRecorder(sink, nullptr, &device, nullptr), kDelivered);
    EXPECT_EQ(sink.pieces.size(), 1u);
    EXPECT_TRUE(device.pregapNames.empty());
  }
  device.caps.flags = kCapPregapFile;
  // 150 blocks are the usual two seconds of pregap at 75 blocks a second, 352800 bytes.
  device.pregapBytes = 150 * 2352;
  {
    auto t = makeTrack();
    PieceList sink;
    EXPECT_EQ(t->WriteToRecorder(sink, nullptr, &device, nullptr), kDelivered);
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_EQ(sink.pieces[0].fileName, t->pregapFile);
    EXPECT_TRUE(inTempFolder(t->pregapFile));
    // The gap file is delivered from byte 0 to its end, with no header to skip, and `padTo` equals
    // `end` because it is already made of whole blocks.
    EXPECT_EQ(sink.pieces[0].start, 0u);
    EXPECT_EQ(sink.pieces[0].end, 150u * 2352);
    EXPECT_EQ(sink.pieces[0].padTo, 150u * 2352);
    EXPECT_EQ(sink.pieces[1].fileName, path);
    const std::string gap = t->pregapFile;
    t->ReleaseTempFiles();
    EXPECT_TRUE(t->pregapFile.empty());
    EXPECT_FALSE(std::filesystem::exists(gap));
  }
  device.pregapBytes = 0;
  {  // nothing written: no piece, the name goes back at once
    auto t = makeTrack();
    PieceList sink;
    EXPECT_EQ(t->WriteToRecorder(sink, nullptr, &device, nullptr), kDelivered);
    ASSERT_EQ(sink.pieces.size(), 1u);
    ASSERT_FALSE(env.temp.released.empty());
    EXPECT_EQ(env.temp.released.back().first, device.pregapNames.back());
    // The name is still in the track although it has been handed back, so a filled `pregapFile`
    // doesn't prove that the file exists.
    EXPECT_EQ(t->pregapFile, device.pregapNames.back());
  }
  device.pregapBytes = 2352;
  for (const bool memory : {false, true}) {
    auto t = makeTrack();
    PieceList sink;
    // The gap is offered before the source, so it is the piece that gets refused and the message
    // names "Track Pregap" instead of the WAV file.
    sink.refuse = true, sink.memoryFailure = memory;
    EXPECT_EQ(t->WriteToRecorder(sink, nullptr, &device, nullptr), kErrorReported);
    ASSERT_FALSE(env.messages.shown.empty());
    EXPECT_EQ(env.messages.shown.back().first, memory ? 50 : 51);
    EXPECT_NE(env.messages.shown.back().second.find("\"Track Pregap\""), std::string::npos);
  }
}

// CD track sources.

TEST_F(AudioSources, UseTrackForgetsTheCopyAndReadsTheCd) {
  RegisterDiscSignature(0x1234, "Band", "Album");
  audio.player.waveBytes = cdWave(4);
  // With the cache off, the track read again from the CD must go to a temporary file, which the
  // checks on its name depend on.
  audio.cache.enabled = false;
  auto cd = cdTrack(0x1234, 2, 4);
  const std::string copy = (dir / "kept.wav").string();
  ASSERT_EQ(cd->PreRecord(copy, CDResource::kPreRecordPermanent, 0, nullptr), 1);
  platform::Profile profile;
  // The key is the signature in decimal, an underscore and the track number: 0x1234 is 4660, so
  // track 2 is stored under "4660_2".
  EXPECT_EQ(profile.GetProfileString("Pre-Recorded CD Tracks", "4660_2", ""), copy);
  ASSERT_EQ(audio.player.checked.size(), 1u);
  EXPECT_EQ(audio.player.checked[0].artist, "Band");
  EXPECT_EQ(audio.player.checked[0].drive, "sim:cd");
  // One lock and one unlock for the single read so far.
  EXPECT_EQ(audio.player.locks, (std::vector<bool>{true, false}));

  std::filesystem::remove(copy);
  AnsweringWindow window;
  window.locateAnswers = {kLocateUseTrack};
  PieceList sink;
  ASSERT_EQ(cd->WriteToRecorder(sink, &window, nullptr), kDelivered);
  // The default "none" tells a removed entry from one that was merely set to an empty text.
  EXPECT_EQ(profile.GetProfileString("Pre-Recorded CD Tracks", "4660_2", "none"), "none");
  ASSERT_EQ(audio.player.copies.size(), 2u);
  // The player counts tracks from 0, so track 2 is index 1. Copy 0 was made by PreRecord above;
  // this one replaces the lost file.
  EXPECT_EQ(audio.player.copies[1].trackIndex, 1);
  EXPECT_EQ(audio.player.copies[1].blocks, 4u);
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].fileName, audio.player.copies[1].path);
  EXPECT_TRUE(inTempFolder(sink.pieces[0].fileName));
  EXPECT_EQ(cd->IsPreRecorded(), 1);

  cd->ReleaseTempFiles();
  EXPECT_EQ(cd->IsPreRecorded(), 0);
  EXPECT_FALSE(std::filesystem::exists(sink.pieces[0].fileName));
  ClearDiscSignatures();
}

TEST_F(AudioSources, SourceCdThatIsNotThereDisablesTheSource) {
  audio.cache.enabled = false;
  audio.player.discPresent = false;
  auto cd = cdTrack(5, 1, 4);
  PieceList sink;
  // Without a window nobody can be asked for the disc. The result is kNotDelivered, not the "by
  // choice" value, and the source is switched off.
  EXPECT_EQ(cd->WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_EQ(cd->IsEnabled(), 0u);
  EXPECT_TRUE(sink.pieces.empty());
  ASSERT_FALSE(env.temp.released.empty());  // the temporary name went back
  EXPECT_FALSE(std::filesystem::exists(env.temp.released.back().first));
}

TEST_F(AudioSources, CachedTrackIsLockedForTheRecordingAndFreedAfter) {
  RegisterDiscSignature(42, "Band", "Album");
  audio.player.waveBytes = cdWave(4);
  auto cd = cdTrack(42, 1, 4);
  // Not cached yet: a new entry is made, filled and held for the recording.
  PieceList sink;
  ASSERT_EQ(cd->WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  ASSERT_EQ(audio.cache.entries.size(), 1u);
  FakeEntry& made = *audio.cache.entries[0];
  // Room is requested before the entry is made, for the exact size of the track: 4 * 2352 = 9408
  // bytes.
  EXPECT_EQ(audio.cache.freeRequests, (std::vector<std::pair<std::uint64_t, bool>>{{4u * 2352, false}}));
  EXPECT_EQ(made.GetLockState(), MusicCacheEntry::kInUse);
  EXPECT_EQ(made.signature, 42u);
  EXPECT_EQ(made.number, 1);
  EXPECT_EQ(made.trackTitle, "Track 1");
  EXPECT_EQ(made.artist, "Band");
  EXPECT_EQ(made.title, "Album");
  EXPECT_EQ(made.saves, 1);
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].fileName, made.GetWavePath());
  // The recorder reads straight from the entry's file, so the source neither counts as
  // pre-recorded nor needs temporary space.
  EXPECT_EQ(cd->IsPreRecorded(), 0);
  EXPECT_EQ(cd->GetTempSpaceBytes(), 0u);

  // A track already in the cache goes from free to in use and back around a recording.
  auto other = cdTrack(43, 7, 4);
  FakeEntry& cached = audio.cache.add(43, 7, MusicCacheEntry::kFree, cdWave(4));
  DiscDescriptor disc;
  disc.AddSession();
  auto track = std::make_unique<TrackDescriptor>();
  track->SetTrackType(common::kTrackAudio);
  track->AddSource(std::move(other));
  disc.GetFirstSession()->AddTrack(std::move(track));
  disc.AcquireCacheEntries(disc.GetFirstSession());
  EXPECT_EQ(cached.GetLockState(), MusicCacheEntry::kInUse);
  // While in use, the entry's last use lies more than 364 days (31449600 seconds) ahead. Releasing
  // it must bring the time back to the present, or the entry would go on looking newer than the
  // rest.
  EXPECT_GT(cached.lastUse, std::time(nullptr) + 364 * 86400);
  disc.ReleaseCacheEntries(disc.GetFirstSession(), false);
  EXPECT_EQ(cached.GetLockState(), MusicCacheEntry::kFree);
  // Read as the code reads it: std::time may run on a coarser clock, a second behind near a tick.
  EXPECT_LE(cached.lastUse, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));

  // A failed extraction into a new entry removes it.
  audio.player.copyAnswer = 0;
  auto failing = cdTrack(44, 1, 4);
  EXPECT_EQ(failing->WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_EQ(audio.cache.removed.size(), 1u);
  ClearDiscSignatures();
}

TEST_F(AudioSources, NeedsCdReadByCopyAndCacheState) {
  audio.player.waveBytes = cdWave(4);
  // The disabled case uses a user-locked entry on purpose: the same entry with the cache on needs
  // no CD, so the difference comes from the switch alone. Of the cached states, only the user's
  // lock spares the read.
  const struct {
    const char* what;
    bool preRecorded, cacheEnabled;
    int lock;  // -1: not in the cache
    int needs;
  } cases[] = {
      {"pre-recorded", true, true, -1, 0},
      {"cache disabled", false, false, 1, 1},
      {"not cached", false, true, -1, 1},
      {"cached, free", false, true, 0, 1},
      {"cached, locked by user", false, true, 1, 0},
      {"cached, in use", false, true, 2, 1},
  };
  std::uint32_t sig = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new signature for each case keeps it from finding the cache entry of an earlier one.
    auto cd = cdTrack(++sig, 1, 4);
    audio.cache.enabled = c.cacheEnabled;
    if (c.lock >= 0) {
      audio.cache.add(sig, 1, c.lock, cdWave(4));
    }
    if (c.preRecorded) {
      ASSERT_EQ(cd->PreRecord((dir / "p.wav").string(), CDResource::kPreRecordTemporary, 0, nullptr), 1);
    }
    EXPECT_EQ(cd->NeedsCdRead(), c.needs);
  }
  SetAudioServices({});
  EXPECT_EQ(cdTrack(1, 1, 4)->NeedsCdRead(), 1);  // no cache at all
}

TEST_F(AudioSources, SameSourceRules) {
  audio.player.waveBytes = cdWave(4);
  // Tracks 1 and 2 of one disc count as the same source, because the disc decides and not the
  // track number.
  auto cdA1 = cdTrack(1, 1, 4), cdA2 = cdTrack(1, 2, 4), cdB = cdTrack(2, 1, 4);
  auto preLower = cdTrack(3, 1, 4), preUpper = cdTrack(4, 1, 4), preOther = cdTrack(5, 1, 4);
  ASSERT_EQ(preLower->PreRecord((dir / "copy.wav").string(), 1, 0, nullptr), 1);
  // Attaches an existing file directly instead of copying from the player, which gives a name that
  // differs from the first copy in case alone.
  preUpper->SetPreRecordedFile(file("COPY.WAV", cdWave(4)), nullptr);
  ASSERT_EQ(preOther->PreRecord((dir / "other.wav").string(), 1, 0, nullptr), 1);
  const std::string wavPath = file("w.wav", cdWave(2));
  auto w1 = wav(wavPath), w2 = wav(wavPath);
  WAVResource wUpper;
  wUpper.SetSourceFile(file("W.wav", cdWave(2)));
  // A CD and a WAV source are compared in both directions, since the class of the left one picks
  // the implementation. Two WAV objects on one path are the same source.
  const struct {
    const TrackResource *a, *b;
    int same;
  } cases[] = {
      // copy.wav and COPY.WAV are two files on Linux: two sources, as w.wav and W.wav are.
      {cdA1.get(), cdA2.get(), 1},
      {cdA1.get(), cdB.get(), 0},
      {preLower.get(), preUpper.get(), 0},
      {preLower.get(), preOther.get(), 0},
      {preLower.get(), cdA1.get(), 0},
      {cdA1.get(), w1.get(), 0},
      {w1.get(), w2.get(), 1},
      {w1.get(), &wUpper, 0},
      {w1.get(), cdA1.get(), 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].a->IsSameSource(cases[i].b), cases[i].same) << i;
}

TEST_F(AudioSources, CdTrackIntoAnImageReadsTheCdOnlyWithAConfirmedDisc) {
  audio.cache.enabled = false;
  // The cache is off, so audio for the image has to come from the player, whose list of copies
  // then shows whether the CD was read.
  CDiscImageFile image((dir / "x.cif").string());
  AnsweringWindow window;
  auto cd = cdTrack(9, 3, 40);
  EXPECT_EQ(cd->WriteToImage(&image, &window, nullptr), kDelivered);
  ASSERT_EQ(audio.player.copies.size(), 1u);
  EXPECT_EQ(audio.player.copies[0].trackIndex, 2);
  EXPECT_EQ(audio.player.copies[0].blocks, 40u);
  EXPECT_EQ(cd->WriteToImage(&image, nullptr, nullptr), kNotDelivered);  // no window
  audio.player.discPresent = false;
  EXPECT_EQ(cd->WriteToImage(&image, &window, nullptr), kNotDelivered);
  EXPECT_EQ(audio.player.copies.size(), 1u);
  // Three calls, three pairs: the lock is given back also when there is no window or no disc.
  // Checked before the trimming below, which talks to the player too.
  EXPECT_EQ(audio.player.locks, (std::vector<bool>{true, false, true, false, true, false}));

  audio.player.trailing = 15;
  EXPECT_EQ(cd->TrimTrackEnd(0), 0);  // disc still missing
  audio.player.discPresent = true;
  EXPECT_EQ(cd->TrimTrackEnd(0), 1);
  // 40 blocks less the 15 trailing ones leave 25. The failed attempt before must have left the
  // length alone, as a second cut would give 10.
  EXPECT_EQ(cd->GetCdLength(), 25u);
}

}  // namespace
}  // namespace engine::testing
