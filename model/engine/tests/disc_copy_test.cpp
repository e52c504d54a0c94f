// The source of a track copied from a CD: the length cut of the profile, the direct pieces, the
// copy through a temporary file and the Form runs of a Mode 2 track.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/engine/audio_services.h"
#include "model/engine/disc_copy.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/tests/audio_fakes.h"
#include "model/engine/tests/engine_test_support.h"

namespace engine {
namespace {

// A drive that only answers the direct-copy probe.
class ProbeDrive : public cdrom::CdromAccess {
 public:
  // The drive's mechanics are stubs; what matters to the tests is that it reads digital audio, may
  // read Mode 2, and logs every sector read it is asked for.
  bool OpenDrive(const std::string&) override { return true; }
  int CloseDrive() override { return 0; }
  bool ReadsDigitalAudio() const override { return true; }
  bool ReadsMode2() const override { return mode2; }
  bool ReportsMultisession() const override { return false; }
  bool LastDataBlockUnreadable() const override { return false; }
  bool GetDiscInfo(bool& p, bool& u) override { return p = u = true; }
  bool GetTocSummary(int&, int&, int&) override { return false; }
  bool GetTrackEntry(int, std::uint32_t&, std::uint32_t&, std::uint8_t&) override { return false; }
  void SetTrackEntry(int, std::uint32_t, std::uint32_t) override {}
  int GetTrackPregap(int, std::uint32_t&) override { return 1; }
  int GetTrackMode(int, std::uint8_t&, std::uint8_t&) override { return 1; }
  bool GetSessionRange(int&, int&) override { return false; }
  bool GetSessionRecord(int, cdrom::SessionRecord&) override { return false; }
  int GetScsiAddress(std::uint8_t&, std::uint8_t&, std::uint8_t&) override { return 1; }
  bool IsAvailable() override { return true; }
  // Both read calls share one helper and differ only in block size, so the size noted in the log
  // tells which call was made: 2048 for cooked sectors, 2352 for raw ones.
  int ReadSectors(std::uint32_t a, std::uint32_t n, void* b) override { return read(a, n, b, 2048); }
  int ReadRawSectors(std::uint32_t a, std::uint32_t n, void* b) override { return read(a, n, b, 2352); }
  std::vector<std::pair<std::uint32_t, int>> probes;
  // Any value but 0 is handed back by every read as its error code, ahead of the address limits
  // below.
  int fail = 0;
  bool mode2 = true;
  // What every block reads as; from `blankFrom` on, zeros (run-out), from `unreadableFrom` on, nothing.
  std::uint8_t fill = 0x5A;
  std::uint32_t blankFrom = UINT32_MAX, unreadableFrom = UINT32_MAX;

 private:
  // The attempt is logged before its outcome is decided, so failed reads show up too. Only the
  // start address is compared with the limits: with blankFrom at 1099, a two-block read at 1098
  // would be all fill, even in its second block.
  int read(std::uint32_t a, std::uint32_t n, void* b, int size) {
    probes.push_back({a, size});
    if (fail || a >= unreadableFrom) return fail ? fail : 1;
    std::memset(b, a >= blankFrom ? 0 : fill, std::size_t(n) * std::size_t(size));
    return 0;
  }
};

class FakeCopyServices : public DiscCopyServices {
 public:
  cdrom::CdromAccess* CurrentDrive() override { return &drive; }
  bool IsSourceDiscPresent(std::uint32_t) override { return present; }
  // Stands in for the drive's data copy: writes 2048 bytes for each block whatever the mode, then
  // hands over the prepared form list. A short write answers 0 and leaves the caller's list
  // untouched.
  int ReadDataTrack(int mode, std::uint32_t, std::uint32_t length, int fd, ProgressWindow*,
                    std::vector<FormChange>& changes) override {
    readModes.push_back(mode);
    std::vector<std::uint8_t> bytes(std::size_t(length) * 2048, 0x5A);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 0;
    changes = forms;
    return 1;
  }
  // Notes the question and gives the prepared answer. It does not change `present`, so a test can
  // say yes while the disc still counts as missing.
  bool AskForSourceDisc(std::uint32_t identity, const std::string& name) override {
    asked.push_back({identity, name});
    return retry;
  }
  ProbeDrive drive;
  bool present = true, retry = false;
  std::vector<FormChange> forms;
  std::vector<int> readModes;
  std::vector<std::pair<std::uint32_t, std::string>> asked;
};

class DiscCopyTest : public ::testing::Test {
 protected:
  DiscCopyTest() {
    AudioServices a;
    a.player = &player;
    SetAudioServices(a);
  }
  // The services hold a bare pointer to `player`, a member that dies right after this body, so
  // they are emptied first.
  ~DiscCopyTest() override { SetAudioServices({}); }
  testing::ScopedEnvironment env;
  FakeCopyServices services;
  testing::FakePlayer player;
  testing::CollectingSink sink;
};

TEST_F(DiscCopyTest, ProfileCutShortensTheTrackOfItsNumber) {
  // The profile key carries the track number, so this entry takes 10 blocks off track 3 (500
  // becomes 490) and leaves track 2 at 500.
  env.profile.values["Advanced/Track_3"] = 10;
  for (std::uint8_t n : {2, 3}) {
    // The arguments are start block, length in blocks, disc name, disc identity and track number;
    // the name and identity are what the user is asked for when the disc is missing.
    CdTrackCopySource src(services, 1000, 500, "VOL", 9, n);
    src.SetKind(1);
    src.SetDirect(0);
    ASSERT_EQ(src.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
    EXPECT_EQ(src.GetLengthInBlocks(), n == 3 ? 490u : 500u);
  }
}

TEST_F(DiscCopyTest, DirectPiecesProbeTheFirstSectorByKind) {
  // Audio is probed 150 blocks ahead of its start and its piece moves with it, so start 182 gives
  // 182 - 150 = 32 and a piece from 32 * 2352 = 75,264 to 132 * 2352 = 310,464. Data tracks keep
  // their start: kind 1 runs from 182 * 2048 = 372,736 to 282 * 2048 = 577,536.
  struct Case {
    std::uint32_t kind, start;
    std::uint32_t probeAt;
    int probeSize;
    std::uint32_t flags;
    std::uint16_t blockSize;
  } cases[] = {
      {0, 182, 32, 2352, kPieceAudioFromDrive, 2352},
      {1, 182, 182, 2048, kPieceMode1FromDrive, 2048},
      {3, 182, 182, 2352, kPieceRawMode2FromDrive, 2352},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    services.drive.probes.clear();
    sink.pieces.clear();
    CdTrackCopySource src(services, c.start, 100, "VOL", 9, 1);
    src.SetKind(c.kind);
    // One byte for each part of the drive's address, lowest byte first, so 0x04030201 must come
    // out as 1, 2, 3, 4 in the piece. Calling this at all, even with 0, selects the direct path
    // instead of a temporary file.
    src.SetDirect(0x04030201);
    ASSERT_EQ(src.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
    // A data track's last but one block is read first (data here, so the track is whole), then
    // the probe.
    ASSERT_EQ(services.drive.probes.size(), c.kind == 0 ? 1u : 2u);
    EXPECT_EQ(services.drive.probes.back(), (std::pair<std::uint32_t, int>{c.probeAt, c.probeSize}));
    ASSERT_EQ(sink.pieces.size(), 1u);
    const SourceDescriptor& p = sink.pieces[0];
    EXPECT_EQ(p.fileName, "");
    EXPECT_EQ(p.start, c.probeAt * c.blockSize);
    EXPECT_EQ(p.end, (c.probeAt + 100) * c.blockSize);
    EXPECT_EQ(p.padTo, p.end);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.sourceBlockSize, c.blockSize);
    // The writer finds the source drive there: target, LUN, adapter, CD-ROM unit.
    EXPECT_EQ((std::vector<int>{p.file, p.channel, p.submode, p.coding}), (std::vector<int>{1, 2, 3, 4}));
    // The recorder reads straight from the source drive, so no disk space is asked for.
    EXPECT_EQ(src.GetTempSpaceBytes(), 0u);
  }
  EXPECT_TRUE(env.messages.shown.empty());
}

// A data track that ends in two blocks of run-out (zeros, or blocks the drive cannot read) is
// written without them, as the recorder closes the track with its own two; a track whose last
// blocks hold data, and an audio track, are written whole. Each pass starts from the source.
TEST_F(DiscCopyTest, TheSourcesRunOutIsLeftToTheRecorder) {
  // The track covers blocks 1000 to 1099, so its last two are 1098 and 1099. A limit of 1098
  // blanks both and leaves 98 blocks; 1099 blanks just the last one, block 1098 still holds data,
  // and all 100 stay.
  struct Case {
    const char* what;
    std::uint32_t kind, blankFrom, unreadableFrom, length;
  } cases[] = {
      {"zeros", 1, 1098, UINT32_MAX, 98},           {"unreadable", 1, UINT32_MAX, 1098, 98},
      {"one zero block", 1, 1099, UINT32_MAX, 100}, {"data", 1, UINT32_MAX, UINT32_MAX, 100},
      {"Mode 2 zeros", 3, 1098, UINT32_MAX, 98},    {"audio", 0, 1098, UINT32_MAX, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services.drive.blankFrom = c.blankFrom;
    services.drive.unreadableFrom = c.unreadableFrom;
    CdTrackCopySource src(services, 1000, 100, "VOL", 9, 1);
    src.SetKind(c.kind);
    src.SetDirect(0);
    // The same object is written twice, since a source can be asked again for another pass; the
    // second must arrive at the same length as the first.
    for (int pass = 0; pass < 2; ++pass) {
      sink.pieces.clear();
      ASSERT_EQ(src.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
      EXPECT_EQ(src.GetLengthInBlocks(), c.length);
      ASSERT_EQ(sink.pieces.size(), 1u);
      // The cut has to reach the piece too, not just the reported length: 98 blocks of kind 1 are
      // 98 * 2048 = 200,704 bytes.
      EXPECT_EQ(sink.pieces[0].end - sink.pieces[0].start, c.length * (c.kind == 1 ? 2048u : 2352u));
    }
  }
}

TEST_F(DiscCopyTest, FailedProbeGives1468) {
  // This fails the run-out read as well as the probe. An unreadable block near the end merely
  // shortens the track, so it is the failed probe at the start that stops the copy and shows the
  // message.
  services.drive.fail = 1;
  CdTrackCopySource src(services, 200, 100, "VOL", 9, 1);
  src.SetKind(1);
  src.SetDirect(0);
  EXPECT_EQ(src.WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_EQ(env.messages.ids(), std::vector<int>{1468});
  EXPECT_TRUE(sink.pieces.empty());
}

TEST_F(DiscCopyTest, MissingSourceDiscAsksAndGivesUpWithoutRetry) {
  services.present = false;
  // SetDirect is not called in this test, so the track goes through a temporary file, and the disc
  // has to be present or asked for before the copy starts.
  CdTrackCopySource src(services, 200, 100, "My Disc", 42, 1);
  src.SetKind(1);
  EXPECT_EQ(src.WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_EQ(services.asked, (std::vector<std::pair<std::uint32_t, std::string>>{{42, "My Disc"}}));
  // `present` is still false here: the user's yes alone lets the copy go on.
  services.retry = true;
  EXPECT_EQ(src.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
}

TEST_F(DiscCopyTest, Mode2TrackBecomesFormRuns) {
  // The first entry is the track's starting form; then three changes.
  services.forms = {{2, 0}, {3, 2048 * 4}, {2, 2048 * 6}, {3, 2048 * 9}};
  CdTrackCopySource src(services, 200, 10, "VOL", 9, 2);
  src.SetKind(2);
  src.SetBlockBytes(2352);
  // The space asked for follows the block size set above, 23,520 bytes, although the copied file
  // holds just 2048 bytes a block.
  EXPECT_EQ(src.GetTempSpaceBytes(), 2352u * 10);
  ASSERT_EQ(src.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  // Kind 2 is requested from the reader as mode 4; the two numberings are not the same.
  EXPECT_EQ(services.readModes, std::vector<int>{4});
  ASSERT_EQ(sink.pieces.size(), 4u);
  const std::uint32_t edges[] = {0, 2048 * 4, 2048 * 6, 2048 * 9, 2048 * 10};
  // Runs of form 2 carry submode 8 and runs of form 3 carry 40, which is 8 with 32 added.
  const std::uint8_t submodes[] = {8, 40, 8, 40};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sink.pieces[i].fileName, src.tempFile());
    EXPECT_EQ(sink.pieces[i].start, edges[i]);
    EXPECT_EQ(sink.pieces[i].end, edges[i + 1]);
    EXPECT_EQ(sink.pieces[i].padTo, edges[i + 1]);
    EXPECT_EQ(sink.pieces[i].flags, kPieceMode2Run);
    EXPECT_EQ(sink.pieces[i].submode, submodes[i]);
  }
  EXPECT_EQ(src.HasMixedForms(), 1);
  // The name is copied first because releasing the file also clears it in the source.
  const std::string file = src.tempFile();
  EXPECT_TRUE(std::filesystem::exists(file));
  src.ReleaseTempFiles();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(src.tempFile(), "");
}

TEST_F(DiscCopyTest, FormListsTheCopyCannotUseAreRefused) {
  // Two lists are refused, each with its own message: one of 101 entries, too long, and an empty
  // one, which lacks even the starting form.
  struct Case {
    std::size_t entries;
    int message;
  } cases[] = {{101, 1473}, {0, 1220}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    env.messages.shown.clear();
    services.forms.clear();
    // Forms alternate between 2 and 3, so each entry is a real change and none could be merged
    // with its neighbour.
    for (std::size_t i = 0; i < c.entries; ++i) services.forms.push_back({i % 2 ? 3u : 2u, std::uint32_t(i * 4)});
    CdTrackCopySource src(services, 200, 10, "VOL", 9, 2);
    src.SetKind(3);
    EXPECT_EQ(src.WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
    EXPECT_EQ(env.messages.ids(), std::vector<int>{c.message});
    EXPECT_TRUE(sink.pieces.empty());
    // The form list arrives with the copied data, so a work file has been written by the time the
    // list is refused, and it is removed here.
    src.ReleaseTempFiles();
  }
}

TEST_F(DiscCopyTest, CopiesThroughFilesByKind) {
  // Audio through the player's WAV copy, after the WAV header; Mode 1 from the start of the file.
  player.copyAnswer = 1;
  player.digitalAudio = true;
  // The 44-byte header plus ten audio blocks, 23,564 bytes in all; the piece has to begin at 44 or
  // the header would be recorded as sound.
  player.waveBytes.assign(44 + 10 * 2352, 0);
  CdTrackCopySource audio(services, 182, 10, "VOL", 9, 4);
  audio.SetKind(0);
  ASSERT_EQ(audio.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].start, 44u);
  EXPECT_EQ(sink.pieces[0].end, 44u + 10 * 2352);
  EXPECT_EQ(player.copies.size(), 1u);
  CdTrackCopySource data(services, 200, 3, "VOL", 9, 1);
  data.SetKind(1);
  ASSERT_EQ(data.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  // The sink was not cleared after the audio track, so the data piece is the second one.
  EXPECT_EQ(sink.pieces[1].start, 0u);
  EXPECT_EQ(sink.pieces[1].end, 3u * 2048);
  CdTrackCopySource odd(services, 200, 3, "VOL", 9, 1);
  // A kind outside the known ones is turned down with 1416. The Mode 2 track below fails for
  // another reason, a drive that cannot read Mode 2, and gives 1415.
  odd.SetKind(5);
  EXPECT_EQ(odd.WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  services.drive.mode2 = false;
  CdTrackCopySource mode2(services, 200, 3, "VOL", 9, 1);
  mode2.SetKind(2);
  EXPECT_EQ(mode2.WriteToRecorder(sink, nullptr, nullptr), kNotDelivered);
  EXPECT_EQ(env.messages.ids(), (std::vector<int>{1416, 1415}));
  for (auto* s : {&audio, &data, &odd, &mode2}) s->ReleaseTempFiles();
}

// A work file that already holds bytes (another run's, say) is copied over, not appended to or
// left longer than the track; the released file loses its name at once.
TEST_F(DiscCopyTest, AStaleWorkFileIsCopiedOverAndItsNameGoesOnRelease) {
  class StaleTempFiles : public testing::FolderTempFiles {
   public:
    using FolderTempFiles::FolderTempFiles;
    // The new file is filled with 50,000 bytes, far more than the 6,144 the track needs, so a copy
    // that did not cut the file would show in its size and one that appended would show in its
    // content.
    std::string MakeNewFileName() override {
      const std::string name = FolderTempFiles::MakeNewFileName();
      std::ofstream(name, std::ios::binary) << std::string(50000, '\xEE');
      return name;
    }
  } stale(env.tempFolder);
  // Just the temporary-file service is swapped; messages and profile stay those of the fixture.
  Environment e = CurrentEnvironment();
  e.temp = &stale;
  SetEnvironment(e);
  CdTrackCopySource data(services, 200, 3, "VOL", 9, 1);
  data.SetKind(1);
  ASSERT_EQ(data.WriteToRecorder(sink, nullptr, nullptr), kDelivered);
  const std::string file = data.tempFile();
  ASSERT_EQ(sink.pieces.size(), 1u);
  EXPECT_EQ(sink.pieces[0].end, 3u * 2048);
  EXPECT_EQ(std::filesystem::file_size(file), 3u * 2048);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(3 * 2048, '\x5A'));
  data.ReleaseTempFiles();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(stale.released, (std::vector<std::pair<std::string, bool>>{{file, false}}));
  // `stale` ends with this function while the fixture's environment lives on, so the global
  // pointer goes back to the fixture's own service.
  e.temp = &env.temp;
  SetEnvironment(e);
}

}  // namespace
}  // namespace engine
