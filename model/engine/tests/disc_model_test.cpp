/*
 * Checks the disc, session and track descriptors with models small enough to work out by hand:
 * limits, block counts with gaps and session overheads, disc types and formats, closing, start
 * addresses and the clean-up after generation. Tracks come from one helper whose source holds a
 * block count and no bytes, so sizes depend on nothing but the numbers in the tables. Table rows
 * build their own session or disc, while the other tests change one object step by step and rely
 * on the order of those steps. The last test covers texts, message formatting and profile lookups
 * through the global environment.
 */
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "model/engine/disc_descriptor.h"
#include "platform/core/testing/test_env.h"

namespace engine::testing {
namespace {

// A block count of 0 gives a track with no source at all, not one with an empty source.
std::unique_ptr<TrackDescriptor> track(std::uint32_t type, std::uint32_t blocks) {
  auto t = std::make_unique<TrackDescriptor>();
  t->SetTrackType(type);
  if (blocks) t->AddSource(std::make_unique<MemorySource>(Bytes{}, blocks));
  return t;
}

TEST(DiscModelLimits, SessionsAndTracks) {
  ScopedEnvironment env;
  DiscDescriptor disc;
  // Indexes run from 0 to 98, so the hundredth session is refused by both ways of adding one, and
  // index 99 answers null.
  for (int i = 0; i < 99; ++i) ASSERT_EQ(disc.AddSession(), 1) << i;
  EXPECT_EQ(disc.AddSession(), 0);
  EXPECT_EQ(disc.AppendSession(std::make_unique<SesnDescriptor>()), 0);
  EXPECT_EQ(disc.GetSessionCount(), 99);
  EXPECT_EQ(disc.GetSession(99), nullptr);
  EXPECT_EQ(disc.GetSession(98)->GetDataMode(), kMode2Form1) << "AddSession makes data-mode-2 sessions";

  struct Case {
    bool fileSystem;
    int accepted;
  };
  // A file system takes one of the 99 track places, so a session that has one accepts 98 tracks.
  for (const Case c : {Case{false, 99}, Case{true, 98}}) {
    SesnDescriptor s;
    if (c.fileSystem) s.SetFileSystem(std::make_unique<FakeFileSystem>());
    for (int i = 0; i < c.accepted; ++i) ASSERT_EQ(s.AddTrack(track(0, 1)), 1) << i;
    EXPECT_EQ(s.AddTrack(track(0, 1)), 0) << "fs " << c.fileSystem;
    EXPECT_EQ(s.InsertTrack(0, track(0, 1)), 0) << "fs " << c.fileSystem;
    EXPECT_EQ(s.GetTrackCount(), c.accepted);
    // Removing a track frees its place, and the next insertion at 0 both succeeds and becomes the
    // first track.
    s.RemoveTrackAt(0);
    EXPECT_EQ(s.InsertTrack(0, track(1, 1)), 1);
    EXPECT_EQ(s.GetFirstTrack()->trackType(), 1u);
  }
  SesnDescriptor empty;
  EXPECT_EQ(empty.InsertTrack(0, track(0, 1)), 0) << "insertion needs an index below the count";
}

// Blocks of a session's tracks with and without the gaps after them.
TEST(DiscModelGaps, TrackBlocksByKind) {
  // Kind 0 counts audio tracks, 1 data tracks and 2 both. The gap is 227 blocks when the next
  // track is of another type and 152 otherwise, also after the last track and between two Mode 2
  // types. For 1000 data and 100 audio blocks that makes 1000 + 227 + 100 + 152 = 1,479.
  struct Case {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tracks;  // type, blocks
    bool gaps;
    int kind;
    std::uint32_t want;
  };
  const Case cases[] = {
      {{{0, 100}, {0, 200}}, true, 2, 100 + 152 + 200 + 152},
      {{{0, 100}, {0, 200}}, false, 2, 300},
      {{{1, 1000}, {0, 100}}, true, 2, 1000 + 227 + 100 + 152},
      {{{1, 1000}, {0, 100}}, true, 0, 100 + 152},
      {{{1, 1000}, {0, 100}}, true, 1, 1000 + 227},            // the gap looks at the next track of any kind
      {{{2, 500}, {3, 400}}, true, 2, 500 + 152 + 400 + 152},  // two Mode 2 kinds
      {{{4, 500}, {2, 400}}, true, 2, 500 + 152 + 400 + 152},
      {{{1, 500}, {4, 400}}, true, 2, 500 + 227 + 400 + 152},
      {{}, true, 2, 0},
  };
  for (const Case& c : cases) {
    SesnDescriptor s;
    for (auto [type, blocks] : c.tracks) ASSERT_EQ(s.AddTrack(track(type, blocks)), 1);
    EXPECT_EQ(s.GetTrackBlocks(c.gaps, c.kind), c.want) << c.tracks.size() << " kind " << c.kind;
    // Without a file system the session's size is just the blocks of its tracks of both kinds.
    EXPECT_EQ(s.GetSizeBlocks(c.gaps), s.GetTrackBlocks(c.gaps, 2));
  }

  SesnDescriptor s;
  s.AddTrack(track(2, 500));
  s.AddTrack(track(3, 400));
  // Asked for one track, types 2 and 3 count as different, so the gap is 227 here where the
  // session's total uses 152. An index past the end gives 0.
  EXPECT_EQ(s.GetTrackBlocksWithGap(0), 500u + 227) << "no Mode 2 exception per track";
  EXPECT_EQ(s.GetTrackBlocksWithGap(1), 400u + 152);
  EXPECT_EQ(s.GetTrackBlocksWithGap(2), 0u);
}

TEST(DiscModelGaps, SizeWithFileSystemUsesEstimateUntilTracksAreReady) {
  FakeWorker worker;
  // The session learns from its disc's worker whether the generated tracks are ready, so it has to
  // sit in a disc built on this worker.
  DiscDescriptor disc(worker);
  ASSERT_EQ(disc.AppendSession(std::make_unique<SesnDescriptor>()), 1);
  SesnDescriptor& s = *disc.GetFirstSession();
  auto fs = std::make_unique<FakeFileSystem>();
  fs->estimate = 36864;
  fs->sizeBlocks = 2048 * 10;
  s.SetFileSystem(std::move(fs));
  s.AddTrack(track(0, 100));
  s.AddTrack(track(1, 400));
  // Until then the data track's 400 blocks are ignored and the file system's figures stand in:
  // (36,864 + 20,480) / 2048 = 28 blocks, 355 in all. No gap is added after the estimate.
  EXPECT_EQ(s.GetSizeBlocks(true), 100u + 227 + (36864 + 20480) / 2048);
  worker.tracksReady = true;
  EXPECT_EQ(s.GetSizeBlocks(true), 100u + 227 + 400 + 152);
  // The byte total still uses the file system's figures once the tracks are ready: 235,200 +
  // 57,344 = 292,544.
  EXPECT_EQ(s.GetTotalBytes(), 100u * 2352 + 20480 + 36864);
}

// Lead-in and lead-out of each session in the disc's total.
TEST(DiscModelGaps, SessionOverheads) {
  // In the disc's total the first session costs 11,250 blocks whatever its close mode, or 6,750 if
  // its file system is imported, and each later one 6,750 unless its close mode is 0. The separate
  // overhead figure ignores the import and counts closed sessions only, the first at 11,250, which
  // is also its minimum. So modes {0, 1} give 18,000 in one and 11,250 in the other.
  struct Case {
    std::vector<std::uint32_t> closeModes;
    bool firstImported;
    std::uint32_t totalOverhead, overheadBlocks;
  };
  const Case cases[] = {
      {{1}, false, 11250, 11250},
      {{1}, true, 6750, 11250},
      {{1, 2}, false, 11250 + 6750, 11250 + 6750},
      {{0, 1}, false, 11250 + 6750, 11250},
      {{1, 0, 2}, false, 11250 + 6750, 11250 + 6750},
      {{1, 1, 1}, true, 6750 * 3, 11250 + 6750 * 2},
      {{0}, false, 11250, 11250},
  };
  for (const Case& c : cases) {
    DiscDescriptor disc;
    for (std::size_t i = 0; i < c.closeModes.size(); ++i) {
      auto s = std::make_unique<SesnDescriptor>();
      s->SetCloseMode(c.closeModes[i]);
      s->AddTrack(track(0, 1000));
      if (i == 0 && c.firstImported) {
        auto fs = std::make_unique<FakeFileSystem>();
        fs->imported = true;
        s->SetFileSystem(std::move(fs));
      }
      ASSERT_EQ(disc.AppendSession(std::move(s)), 1);
    }
    // Subtracting the total without overheads leaves the overheads alone, whatever the tracks add.
    const std::uint32_t tracks = disc.GetTotalBlocks(false);
    EXPECT_EQ(disc.GetTotalBlocks(true) - tracks, c.totalOverhead) << c.closeModes.size();
    EXPECT_EQ(disc.GetSessionOverheadBlocks(), c.overheadBlocks) << c.closeModes.size();
  }
}

TEST(DiscModel, TypesOfDiscAndSession) {
  DiscDescriptor disc;
  // The types seen here are 0 for a disc without sessions, 1 for data, 2 for mixed and 3 for audio
  // only.
  EXPECT_EQ(disc.GetDiscType(), 0u);
  disc.AppendSession(std::make_unique<SesnDescriptor>());
  SesnDescriptor& s = *disc.GetFirstSession();
  EXPECT_EQ(disc.GetDiscType(), 1u) << "no audio: data";
  s.AddTrack(track(0, 10));
  s.AddTrack(track(0, 10));
  EXPECT_EQ(disc.GetDiscType(), 3u);
  s.AddTrack(track(1, 10));
  EXPECT_EQ(disc.GetDiscType(), 2u);
  s.RemoveAllTracks();
  s.SetFileSystem(std::make_unique<FakeFileSystem>());
  EXPECT_EQ(disc.GetDiscType(), 1u);
  s.AddTrack(track(0, 10));
  EXPECT_EQ(disc.GetDiscType(), 2u) << "file system and one audio track";

  // The base type remembers what the disc was before it switched to 4. A second 4 finds the disc
  // at 4 already, so it is stored as the base like any other type.
  disc.SetDiscType(2);
  disc.SetDiscType(4);
  EXPECT_EQ(disc.GetBaseDiscType(), 2u);
  disc.SetDiscType(4);
  EXPECT_EQ(disc.GetBaseDiscType(), 4u) << "4 again is not a switch to CD Plus";
  disc.SetDiscType(2);
  EXPECT_EQ(disc.GetBaseDiscType(), 2u);
  EXPECT_EQ(disc.GetDiscType(), 2u);
}

TEST(DiscModel, DataModeSetsDiscFormat) {
  ScopedEnvironment env;
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}};
  for (auto [mode, format] : cases) {
    SesnDescriptor s;
    // Starts from a value no row expects, so the row that wants 0 shows that the format was really
    // written.
    s.SetDiscFormat(9);
    s.SetDataMode(mode);
    EXPECT_EQ(s.discFormat(), format) << mode;
  }
  SesnDescriptor s;
  auto fs = std::make_unique<FakeFileSystem>();
  FakeFileSystem* raw = fs.get();
  s.SetFileSystem(std::move(fs));
  s.SetDataMode(2);
  EXPECT_EQ(raw->dataMode, 2u);
  // The mode is changed behind the session's back; reading it must fetch the file system's value,
  // not the 2 set before.
  raw->dataMode = 3;
  EXPECT_EQ(s.GetDataMode(), 3u) << "refreshed from the property container";

  // With the profile value at 0 the format follows the tracks: 3 if one is of a Mode 2 type, else
  // 1 if there is data, else 0. Another profile value wins over the tracks, so 4 applies even to
  // an audio track.
  struct CopyCase {
    std::vector<std::uint32_t> types;
    int forced;
    std::uint32_t want;
  };
  const CopyCase copies[] = {{{}, 0, 0}, {{0}, 0, 0}, {{0, 1}, 0, 1}, {{1, 3}, 0, 3}, {{4}, 0, 3}, {{0}, 4, 4}};
  for (const CopyCase& c : copies) {
    env.profile.values["Advanced/TocTypeForDiscCopy"] = c.forced;
    SesnDescriptor session;
    for (auto t : c.types) session.AddTrack(track(t, 1));
    session.SetDiscFormatForCopy();
    EXPECT_EQ(session.discFormat(), c.want);
  }
}

TEST(DiscModel, CloseDiscAndStartAddress) {
  DiscDescriptor disc;
  disc.AppendSession(std::make_unique<SesnDescriptor>());
  // The first argument is the wish to close the disc, the second whether to apply it to the
  // sessions now. Closing gives the last session mode 2, not closing gives 1; unapplied, the wish
  // is kept by the disc alone.
  disc.SetCloseDisc(1, 1);
  EXPECT_EQ(disc.GetFirstSession()->closeMode(), 2u);
  disc.SetCloseDisc(0, 1);
  EXPECT_EQ(disc.GetFirstSession()->closeMode(), 1u);
  disc.SetCloseDisc(1, 0);
  EXPECT_EQ(disc.GetFirstSession()->closeMode(), 1u) << "not applied";
  EXPECT_EQ(disc.GetCloseDisc(), 1u);

  disc.GetTargetDisc()->nextAddress = 1000;
  EXPECT_EQ(disc.GetSessionStartAddress(), 1000u);
  disc.GetFirstSession()->AddTrack(track(0, 500));
  disc.SetDiscType(4);
  disc.AppendSession(std::make_unique<SesnDescriptor>());
  // CD Plus: the audio session's 500 blocks and 2 of run-out end at 1,502 (its first pregap lies
  // before the next address); the data track starts 11,400 blocks later: the audio session's
  // lead-out, the data session's lead-in and the pregap of its first track.
  EXPECT_EQ(disc.GetSessionStartAddress(), 1000u + 502 + 11400);
  // Closing the disc is the last session's job, so the audio session before it keeps mode 1.
  disc.SetCloseDisc(1, 1);
  EXPECT_EQ(disc.GetFirstSession()->closeMode(), 1u);
  EXPECT_EQ(disc.GetSession(1)->closeMode(), 2u);
}

TEST(DiscModel, GenerationEndRemovesGeneratedTracks) {
  DiscDescriptor disc;
  disc.AppendSession(std::make_unique<SesnDescriptor>());
  SesnDescriptor& s = *disc.GetFirstSession();
  s.SetFileSystem(std::make_unique<FakeFileSystem>());
  // The first two tracks stand for generated ones. The audio track ends the run that is removed,
  // so the data track behind it survives.
  s.AddTrack(track(1, 10));
  s.AddTrack(track(1, 10));
  s.AddTrack(track(0, 10));
  s.AddTrack(track(1, 10));
  // A name and an odd size are set so that the reset of the track buffer can be seen.
  disc.GetTrackBuffer().SetName("/tmp/tb");
  disc.GetTrackBuffer().SetSize(1);
  EXPECT_EQ(disc.OnGenerationEnd(), 1);
  EXPECT_EQ(s.GetTrackCount(), 2) << "leading data tracks only";
  EXPECT_EQ(s.GetFirstTrack()->trackType(), 0u);
  EXPECT_EQ(disc.GetTrackBufferSize(), CTrackbufferMgr::kDefaultSize);
  EXPECT_TRUE(disc.GetTrackBuffer().GetName().empty());

  disc.SetDiscType(4);
  disc.AppendSession(std::make_unique<SesnDescriptor>());
  disc.OnGenerationEnd();
  EXPECT_EQ(disc.GetSessionCount(), 1) << "the CD Plus data session goes";
}

TEST(DiscModel, SourcesOfATrack) {
  TrackDescriptor t;
  // A track without sources has nothing that can fail, so its check passes.
  EXPECT_EQ(t.GetFirstSource(), nullptr);
  EXPECT_EQ(t.GetWriteError(), 0u);
  EXPECT_EQ(t.CheckSources(), 1);
  t.AddSource(std::make_unique<MemorySource>(Bytes{}, 10));
  t.AddSource(std::make_unique<MemorySource>(Bytes{}, 5));
  t.AddSource(std::make_unique<MemorySource>(Bytes{}, 1));
  EXPECT_EQ(t.GetLength(), 16u);
  EXPECT_EQ(t.GetFailedSource(), -1);

  // The second source was given up by the user: the track notes it and stops there.
  auto* second = static_cast<MemorySource*>(t.GetSourceAt(1));
  // Not delivered and disabled together mean that the user gave the source up. Enabled again, the
  // same answer counts as a plain failure.
  second->recorderAnswer = kNotDelivered;
  second->SetEnabled(0);
  CollectingSink sink;
  EXPECT_EQ(t.WriteToRecorder(sink, nullptr, nullptr, nullptr), kNotDeliveredByChoice);
  EXPECT_EQ(t.GetFailedSource(), 1);
  // Writing stops at the failed source, so the third one is never called.
  EXPECT_EQ(static_cast<MemorySource*>(t.GetSourceAt(2))->recorderCalls, 0);

  second->SetEnabled(1);
  EXPECT_EQ(t.WriteToRecorder(sink, nullptr, nullptr, nullptr), kNotDelivered);
  // The removed source is handed to the caller instead of being destroyed; the other two move up.
  std::unique_ptr<TrackResource> taken = t.RemoveSourceAt(0, false);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(t.GetSourceCount(), 2);
}

TEST(DiscModel, VolumeNameMap) {
  // The map is shared by the whole program, so it is emptied before and after, and no entry
  // reaches another test. A name without an entry maps to itself.
  ClearNameMap();
  EXPECT_EQ(MapVolumeName("CDROM_1"), "CDROM_1");
  EXPECT_EQ(SetNameMapEntry("CDROM_1", "BACKUP_7"), 1);
  EXPECT_EQ(MapVolumeName("CDROM_1"), "BACKUP_7");
  EXPECT_EQ(MapVolumeName("cdrom_1"), "cdrom_1") << "case-sensitive";
  ClearNameMap();
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

class EngineEnvironment : public platform::testing::HomeFixture {};

TEST_F(EngineEnvironment, TextsProfileAndMessages) {
  EXPECT_EQ(EngineStrings().Text(1310), "Placeholder for the image header");
  EXPECT_EQ(EngineStrings().Text(9999), "");
  EXPECT_EQ(FormatText("The file \"%1\" could not be written to \"%2\".", {"a.wav", "b.cif"}),
            "The file \"a.wav\" could not be written to \"b.cif\".");
  // A marker with no matching argument stays as it is, and so does a percent sign that no digit
  // follows.
  EXPECT_EQ(FormatText("%3 stays, 100% too", {"x"}), "%3 stays, 100% too");

  platform::Profile profile;
  ASSERT_TRUE(profile.WriteProfileInt("Advanced", "NumberOfChunks", 7).isOk());
  ApplicationProfileReader reader;
  RecordingMessages messages;
  SetEnvironment({nullptr, &messages, &reader});
  // Section and key are found whatever their case; a key that was never written gives the default
  // passed in.
  EXPECT_EQ(ProfileInt("advanced", "numberofchunks", 20), 7);
  EXPECT_EQ(ProfileInt("Advanced", "SafetyPadInSectors", 10), 10);
  ShowMessage(1405, {"/tmp/x.cif"});
  // The reader and the messages are locals, so they leave the environment before they go. The
  // profile still holds 7, yet without a reader the default is returned.
  SetEnvironment({});
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].second, "The disc image file \"/tmp/x.cif\" could not be opened for reading.");
  EXPECT_EQ(ProfileInt("Advanced", "NumberOfChunks", 20), 20) << "defaults once the program's reader is gone";
}

}  // namespace
}  // namespace engine::testing
