// The source disc's reading rules on an in-memory back-end: the read-speed test with scripted read
// rates and failures, its registry cache, the blank disc needed, the content checks, the speed
// rules and what the property sheet lists.
#include "apps/discdup/core/source_disc.h"

#include <gtest/gtest.h>

#include "apps/discdup/core/registration.h"
#include "apps/discdup/tests/fake_backend.h"
#include "platform/core/registry.h"
#include "platform/core/testing/test_env.h"

namespace discdup {
namespace {

using testing::FakeBackend;
using testing::FakeTrack;
using testing::RateClock;

class SourceDisc : public platform::testing::HomeFixture {
 protected:
  // discforge's first start has made its machine key, below which the cache lives.
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, kProductKey).setString("Seeded", "yes"));
  }
  // A player on drive "sim:Reader" (and a second drive) holding `disc`.
  void load(FakeBackend::Disc disc) {
    player = std::make_unique<CDPlayer>([this, disc] {
      auto b = std::make_unique<FakeBackend>(std::vector<std::string>{"sim:Reader", "/dev/sr1"}, disc, &clock);
      fake = b.get();
      return b;
    });
    ASSERT_TRUE(player->CreateCdromBackend((home() / "caudiodb.cdb").string()));
    ASSERT_TRUE(player->UpdateDiscStatus(false));
    services.clock = &clock;
    services.message = [this](unsigned id) { messages.push_back(id); };
  }
  ReadSpeedAnswer determine() { return DetermineReadSpeed(*player, services); }

  RateClock clock;
  FakeBackend* fake = nullptr;
  std::unique_ptr<CDPlayer> player;
  ReadServices services;
  std::vector<unsigned> messages;
};

TEST_F(SourceDisc, EachTrackTypeIsMeasuredOnceOnItsLongestTrackAndTheSlowerCounts) {
  // Two audio tracks (the second longer) and a Mode 1 track.
  load({{{3, 9000}, {3, 12000}, {1, 20000}}});
  fake->rawRate = 300;
  fake->cookedRate = 150;
  ReadSpeedAnswer a = determine();
  EXPECT_EQ(a.speed, 150);
  EXPECT_EQ(a.discText, "Maximum Read Speed: 2X  (150 blocks per second)");
  EXPECT_TRUE(a.setMedia);
  EXPECT_EQ(a.mediaText, "Required Blank Media:  63 minute or 74 minute CD");
  EXPECT_TRUE(messages.empty());
  // One warm-up and 699 timed reads of ten blocks each, Mode 1 cooked and audio raw; the audio
  // reads start on the longer track (logical block 9000) and stay inside it.
  ASSERT_EQ(fake->cookedAt.size(), 700u);
  ASSERT_EQ(fake->rawAt.size(), 700u);
  EXPECT_EQ(fake->rawAt.front(), 9000u);
  EXPECT_EQ(fake->rawAt.back(), 9000u + 6990u);
  EXPECT_EQ(fake->cookedAt.front(), 21000u);
  EXPECT_EQ(fake->doorLocks, 0);
  EXPECT_EQ(ReadCachedSpeed("sim:Reader", kTypeMode1), 150u);
  EXPECT_EQ(ReadCachedSpeed("sim:Reader", kTypeAudio), 300u);
  EXPECT_EQ(ReadCachedSpeed("sim:Reader", kTypeMode2), 0u);
  EXPECT_EQ(ReadCachedSpeed("/dev/sr1", kTypeMode1), 0u);

  // The cache answers the next time: nothing is read.
  const int reads = fake->readCalls;
  EXPECT_EQ(determine().speed, 150);
  EXPECT_EQ(fake->readCalls, reads);

  // Retest Speed forgets the drive's key and measures again (the reader got faster).
  fake->cookedRate = 600;
  ForgetCachedSpeeds("sim:Reader");
  platform::RegKey key;
  EXPECT_FALSE(platform::RegKey::open(platform::Hive::localMachine, SpeedCacheKey("sim:Reader"), key));
  EXPECT_EQ(determine().speed, 300);
  EXPECT_GT(fake->readCalls, reads);
}

// The cache is discdup's key below discforge's: before discforge made its machine key the speed is
// measured every time and no key is made.
TEST_F(SourceDisc, WithoutDiscforgesMachineKeyNothingIsCached) {
  ASSERT_TRUE(platform::RegistryKey(platform::Hive::localMachine, "Software\\Halvane Corp").deleteTree());
  load({{{1, 20000}}});
  fake->cookedRate = 150;
  EXPECT_EQ(determine().speed, 150);
  const int reads = fake->readCalls;
  EXPECT_EQ(determine().speed, 150);
  EXPECT_GT(fake->readCalls, reads);
  EXPECT_FALSE(platform::RegistryKey(platform::Hive::localMachine, kProductKey).exists());
}

TEST_F(SourceDisc, AShortTrackIsMeasuredInPartAndNotCached) {
  load({{{1, 5000}}});
  fake->cookedRate = 100;
  EXPECT_EQ(determine().speed, 100);
  // 5000 - 230 = 4770, less one read of ten: 476 timed reads after the warm-up.
  EXPECT_EQ(fake->cookedAt.size(), 477u);
  EXPECT_EQ(fake->blocksRead, 4770u);
  EXPECT_EQ(ReadCachedSpeed("sim:Reader", kTypeMode1), 0u);
}

TEST_F(SourceDisc, SpeedTextsAroundOneX) {
  const struct {
    std::uint64_t rate;
    const char* text;
    bool media;
  } cases[] = {
      {74, "Maximum Read Speed:  below 1X  (74 blocks per second)", false},
      {75, "Maximum Read Speed: 1X  (75 blocks per second)", true},
      {300, "Maximum Read Speed: 4X  (300 blocks per second)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    load({{{1, 10000}}});
    ForgetCachedSpeeds("sim:Reader");
    fake->cookedRate = c.rate;
    const ReadSpeedAnswer a = determine();
    EXPECT_EQ(a.speed, long(c.rate));
    EXPECT_EQ(a.discText, c.text);
    EXPECT_EQ(a.setMedia, c.media);
  }
}

TEST_F(SourceDisc, UnreadableAndUntimedDiscs) {
  const struct {
    const char* what;
    FakeBackend::Disc disc;
    int failReadsFrom;
    int readsAudio;
    std::uint64_t rate;
    long speed;
    std::vector<unsigned> messages;
    bool cacheKeyWritten;
  } cases[] = {
      // Ten failures of the first timed read end the test; the 0 is stored so the next try measures.
      {"ten failed reads", {{{1, 10000}}}, 1, 1, 150, -1, {166}, true},
      {"type unknown", {{{3, 10000}, {0, 10000}}}, -1, 1, 150, 0, {165}, false},
      {"no audio reads", {{{3, 10000}}}, -1, 0, 150, -1, {166}, false},
      // Under 250 blocks no read is timed; a clock that did not move measured nothing.
      {"240 blocks", {{{1, 240}}}, -1, 1, 150, -1, {166}, false},
      {"no time passed", {{{1, 10000}}}, -1, 1, 0, -1, {166}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    ForgetCachedSpeeds("sim:Reader");
    load(c.disc);
    fake->failReadsFrom = c.failReadsFrom;
    fake->readsAudio = c.readsAudio;
    fake->rawRate = fake->cookedRate = c.rate;
    const ReadSpeedAnswer a = determine();
    EXPECT_EQ(a.speed, c.speed);
    EXPECT_EQ(a.discText, "Disc cannot be read.");
    EXPECT_FALSE(a.setMedia);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(fake->doorLocks, 0);
    platform::RegKey key;
    EXPECT_EQ(bool(platform::RegKey::open(platform::Hive::localMachine, SpeedCacheKey("sim:Reader"), key)),
              c.cacheKeyWritten);
    EXPECT_EQ(ReadCachedSpeed("sim:Reader", kTypeMode1), 0u);
  }
}

TEST_F(SourceDisc, BlankDiscNeededShortTracksAndCDPlus) {
  const struct {
    const char* what;
    FakeBackend::Disc disc;
    int multisession;
    unsigned media;
    bool shortTrack, cdPlus;
  } cases[] = {
      {"63 minutes", {{{3, 283000}, {3, 500}}}, 1, 173, false, false},
      {"one block more", {{{3, 283000}, {3, 501}}}, 1, 174, false, false},
      {"too large", {{{1, 333001}}}, 1, 175, false, false},
      // Two sessions allow 6750 blocks: 288000 fits a 63-minute disc only so.
      {"two sessions", {{{3, 280000}, {1, 8000}}, 1, 2}, 1, 173, false, true},
      {"two sessions unseen", {{{3, 280000}, {1, 8000}}, 1, 2}, 0, 174, false, false},
      {"data first", {{{1, 8000}, {3, 8000}}, 1, 2}, 1, 173, false, false},
      {"three sessions", {{{3, 8000}, {1, 8000}}, 1, 3}, 1, 173, false, false},
      {"one track", {{{3, 8000}}, 1, 2}, 1, 173, false, false},
      {"299 blocks", {{{3, 8000}, {3, 299}}}, 1, 173, true, false},
      {"300 blocks", {{{3, 8000}, {3, 300}}}, 1, 173, false, false},
      {"250 blocks", {{{3, 250}}}, 1, 173, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.disc);
    fake->multisession = c.multisession;
    EXPECT_EQ(GetRequiredMedia(*player), c.media);
    EXPECT_EQ(HasShortTrack(*player), c.shortTrack);
    EXPECT_EQ(IsCDPlusDisc(*player), c.cdPlus);
  }
}

TEST(SpeedRules, ReaderTooSlowAndAllowedWritingSpeeds) {
  const struct {
    long reader;
    bool requireFaster;
    bool tooSlow;
  } slow[] = {{74, false, true}, {75, false, false}, {149, true, true}, {150, true, false}, {0, true, true}};
  for (const auto& c : slow) {
    SCOPED_TRACE(c.reader);
    SpeedRules r;
    r.readerSpeed = c.reader;
    r.requireFasterReader = c.requireFaster;
    EXPECT_EQ(IsReaderTooSlow(r), c.tooSlow);
  }
  const struct {
    const char* what;
    SpeedRules rules;
    std::vector<int> allowed;
  } speeds[] = {
      {"4X enforced", {300, false, true, 1, true}, {1, 2, 4, 3}},
      {"4X, faster reader asked", {300, true, true, 1, true}, {1, 2, 3}},
      {"through the hard disk", {300, true, true, 1, false}, {1, 2, 4, 8, 3}},
      {"image file", {75, true, true, 0, true}, {1, 2, 4, 8, 3}},
      {"not enforced", {75, false, false, 1, true}, {1, 2, 4, 8, 3}},
      {"6X reader", {450, false, true, 1, true}, {1, 2, 4, 8, 3}},
  };
  for (const auto& c : speeds) {
    SCOPED_TRACE(c.what);
    std::vector<int> got;
    for (int code : {1, 2, 4, 8, 3})
      if (IsSpeedAllowed(c.rules, code)) got.push_back(code);
    EXPECT_EQ(got, c.allowed);
  }
}

TEST_F(SourceDisc, PropertiesListSessionsTypesAndDefaultNames) {
  load({{{3, 8000}, {1, 9000}, {2, 7000, 0x20}, {2, 6000, 0}, {4, 500}, {0, 400}}, 1, 2});
  DiscProperties p = BuildDiscProperties("My disc", *player);
  EXPECT_EQ(p.name, "My disc");
  EXPECT_EQ(p.tracks, "6");
  EXPECT_EQ(p.sessions, "2");
  const std::vector<std::string> types = {"Audio",   "Data (Mode 1)", "Data (Mode 2 Form 2)", "Data (Mode 2 Form 1)",
                                          "Unknown", "Unknown"};
  ASSERT_EQ(p.entries.size(), types.size());
  for (std::size_t i = 0; i < types.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.entries[i].type, types[i]);
    EXPECT_EQ(p.entries[i].number, i + 1);
    EXPECT_EQ(p.entries[i].name, "Track " + std::to_string(i + 1));
  }
  EXPECT_EQ(p.entries[1].length, 9000u);
  EXPECT_EQ(DiscNameOf(*player), "<Untitled> Source disc for duplication");

  // Without multisession capability, or when the query fails, sessions are not available.
  fake->multisession = 0;
  EXPECT_EQ(BuildDiscProperties("x", *player).sessions, "[ Not Available ]");
  fake->multisession = 1;
  fake->sessionQueryWorks = false;
  EXPECT_EQ(BuildDiscProperties("x", *player).sessions, "[ Not Available ]");
}

TEST_F(SourceDisc, DiscChangesAndDriveSelectionByName) {
  load({{{3, 8000}}});
  EXPECT_EQ(player->discState(), 1);
  EXPECT_TRUE(player->UpdateDiscStatus(true));
  fake->present = false;
  EXPECT_FALSE(player->UpdateDiscStatus(true));
  EXPECT_EQ(player->trackList.GetSize(), 0);
  fake->present = true;
  EXPECT_TRUE(player->SelectDriveByLetter("/dev/sr1"));
  EXPECT_EQ(player->GetCurrentDrive(), 2);
  EXPECT_EQ(player->trackList.GetSize(), 1);
  EXPECT_FALSE(player->SelectDriveByLetter("/dev/sr7"));
  EXPECT_EQ(player->GetCurrentDrive(), 2);
}

}  // namespace
}  // namespace discdup
