// The write plan, the checks before writing, the pre-write step and the sessions around a write.
#include <gtest/gtest.h>

#include "audio_fakes.h"
#include "engine_test_support.h"
#include "model/engine/cd_resource.h"
#include "model/engine/disc_descriptor.h"

namespace engine::testing {
namespace {

using platform::testing::TempDir;

// Answers the messages it gets with the answers it was given; records them.
class SetupWindow : public ProgressWindow {
 public:
  long Send(ProgressMessage message, std::span<const std::uint32_t> values) override {
    // An empty span has no first value to read, so -1 is recorded in its place.
    sent.push_back({message, values.empty() ? -1 : static_cast<long>(values[0])});
    return message == ProgressMessage::kWritePlanned ? plannedAnswer : 0;
  }
  std::vector<std::pair<ProgressMessage, long>> sent;  // message, first value (-1: none)
  // Goes only to kWritePlanned: 0 lets the plan stand, 1 makes PlanWrite return 1.
  long plannedAnswer = 0;
};

// Builds small discs out of fakes: a data disc around a FakeFileSystem, or audio sessions of CD
// tracks with a chosen length. The helpers hand back raw pointers to objects the disc owns, so
// that a test can change them between two calls; they must not be deleted or used after the disc
// is gone.
class WritePlanning : public ::testing::Test {
 protected:
  // A data disc: one session with a file system.
  FakeFileSystem* dataDisc(DiscDescriptor& disc) {
    disc.AddSession();
    auto fs = std::make_unique<FakeFileSystem>();
    // Taken before the move, which leaves fs empty.
    FakeFileSystem* raw = fs.get();
    disc.GetFirstSession()->SetFileSystem(std::move(fs));
    return raw;
  }
  static TrackDescriptor* addCdTrack(SesnDescriptor& s, std::uint32_t blocks, const std::string& name = "") {
    auto t = std::make_unique<TrackDescriptor>();
    t->SetTrackType(common::kTrackAudio);
    t->SetName(name);
    auto cd = std::make_unique<CDResource>();
    cd->SetDiscSignature(1);
    // The track is not in the session yet, so the count plus one numbers the tracks 1, 2, 3 in the
    // order they are added.
    cd->SetTrackNumber(static_cast<std::uint8_t>(s.GetTrackCount() + 1));
    cd->SetCdLength(blocks);
    t->AddSource(std::move(cd));
    TrackDescriptor* raw = t.get();
    s.AddTrack(std::move(t));
    return raw;
  }
  // An audio session of one track whose size with gaps is `total` blocks.
  static void audioSessionOf(DiscDescriptor& disc, std::uint32_t total) {
    disc.AddSession();
    SesnDescriptor& s = *disc.GetFirstSession();
    TrackDescriptor* t = addCdTrack(s, total);
    // Measures what the session adds to the track instead of assuming it. If the gaps took 150
    // blocks, a total of 90000 would give a track of 89850.
    const std::uint32_t extra = s.GetSizeBlocks(true) - total;
    dynamic_cast<CDResource*>(t->GetFirstSource())->SetCdLength(total - extra);
    // Holds only if the added blocks don't depend on the track's length, which the subtraction
    // above relies on.
    ASSERT_EQ(s.GetSizeBlocks(true), total);
  }

  ScopedEnvironment env;
  TempDir dir;
  // Must stay below dir, since members are built in declaration order and the cache path comes
  // from dir.
  ScopedAudioServices audio{dir / "cache"};
};

// Each track adds 162 blocks and the session 11250, so 1000 blocks in one track plan 12412. The
// limit is 344250 blocks inclusive: 332838 blocks in one track just fit and one more gives 6. A
// hundred tracks give 6 as well, although their size is far below the limit.
TEST_F(WritePlanning, PlanOfADataDiscAndItsLimits) {
  const struct {
    std::uint32_t blocks;
    std::uint16_t tracks;
    int result;
    std::uint32_t planned;
  } cases[] = {
      {1000, 1, 0, 12412},       {344250 - 11412, 1, 0, 344250},
      {344251 - 11412, 1, 6, 0}, {1000, 99, 0, 1000 + 99 * 162 + 11250},
      {1000, 100, 6, 0},
  };
  for (const auto& c : cases) {
    // The sum serves only as a label for failures; it is different for each case.
    SCOPED_TRACE(c.blocks + c.tracks);
    DiscDescriptor disc;
    dataDisc(disc);
    SetupWindow window;
    disc.setupWindow = &window;
    EXPECT_EQ(disc.PlanWrite(0, c.blocks, c.tracks), c.result);
    const device::CTargetDisc& plan = *disc.GetTargetDisc();
    EXPECT_EQ(plan.blocks, c.planned);
    // A refused plan leaves both counts at 0.
    EXPECT_EQ(plan.tracks, c.result == 0 ? c.tracks : 0);
    if (c.result == 0) {
      EXPECT_EQ(plan.closeFlag(), 0u);  // not a master disc
      EXPECT_EQ(window.sent, (std::vector<std::pair<ProgressMessage, long>>{{ProgressMessage::kEnableStop, 0},
                                                                            {ProgressMessage::kWritePlanned, -1},
                                                                            {ProgressMessage::kEnableStop, 1}}));
    } else {
      // A refused plan never reaches the kWritePlanned question, but the stop button is still
      // enabled again.
      EXPECT_EQ(window.sent, (std::vector<std::pair<ProgressMessage, long>>{{ProgressMessage::kEnableStop, 0},
                                                                            {ProgressMessage::kEnableStop, 1}}));
    }
    // The buffer exists after a refused plan too, so each case has to release it.
    EXPECT_TRUE(disc.GetTrackBuffer().IsCreated());
    disc.GetTrackBuffer().Release();
  }
}

TEST_F(WritePlanning, PlanDoneImportedSessionAndTheUsersStop) {
  {  // already planned: nothing changes, Cancel still goes off and on
    DiscDescriptor disc;
    dataDisc(disc);
    disc.planDone = 1;
    disc.GetTargetDisc()->blocks = 77;
    SetupWindow window;
    disc.setupWindow = &window;
    EXPECT_EQ(disc.PlanWrite(0, 1000, 1), 0);
    // The recorded 77 would turn into 12412 if the plan were worked out again.
    EXPECT_EQ(disc.GetTargetDisc()->blocks, 77u);
    EXPECT_FALSE(disc.GetTrackBuffer().IsCreated());
    EXPECT_EQ(window.sent, (std::vector<std::pair<ProgressMessage, long>>{{ProgressMessage::kEnableStop, 0},
                                                                          {ProgressMessage::kEnableStop, 1}}));
  }
  {  // appending behind an imported session: 1000 + 10 + 152 + 6750 must fit what the import left
    DiscDescriptor disc;
    dataDisc(disc)->imported = true;
    disc.GetTargetDisc()->blocks = 7912;
    disc.GetTargetDisc()->tracks = 1;
    EXPECT_EQ(disc.PlanWrite(0, 1000, 1), 0);
    EXPECT_EQ(disc.GetTargetDisc()->blocks, 7912u);  // the import's record stays
    // The sum is now 7913, one block more than the 7912 recorded. The next call keeps to 1000
    // blocks but asks for two tracks where the import recorded one, and gets 10 too.
    EXPECT_EQ(disc.PlanWrite(0, 1001, 1), 10);
    EXPECT_EQ(disc.PlanWrite(0, 1000, 2), 10);
    disc.GetTrackBuffer().Release();
  }
  {
    DiscDescriptor disc;
    dataDisc(disc);
    SetupWindow window;
    window.plannedAnswer = 1;
    disc.setupWindow = &window;
    // The window's answer comes back as the result of the plan.
    EXPECT_EQ(disc.PlanWrite(0, 1000, 1), 1);
    disc.GetTrackBuffer().Release();
  }
}

TEST_F(WritePlanning, ValidationMessages) {
  RecordingMessages& m = env.messages;
  // Clears the shown messages first, so the ids compared belong to this one call. The answers to
  // questions are set by the caller beforehand.
  const auto check = [&](DiscDescriptor& disc, bool checkSpace, int expected, std::vector<int> ids) {
    m.shown.clear();
    EXPECT_EQ(disc.ValidateSessions(checkSpace), expected);
    EXPECT_EQ(m.ids(), ids);
  };
  {
    DiscDescriptor disc;
    disc.AddSession();
    addCdTrack(*disc.GetFirstSession(), 1000);
    // One block under the 300 that a track needs. The message names the track, and question 110
    // about the short disc is not reached until the track is long enough.
    addCdTrack(*disc.GetFirstSession(), 299, "Short one");
    disc.GetFirstSession()->SetCloseMode(0);
    check(disc, false, 0, {101});
    EXPECT_NE(m.shown[0].second.find("\"Short one\""), std::string::npos);
    dynamic_cast<CDResource*>(disc.GetFirstSession()->GetTrack(1)->GetFirstSource())->SetCdLength(300);
    m.answers = {1};
    check(disc, false, 1, {110});
    // Agreeing to the question changes the close mode from 0 to 2. The question still comes up on
    // the next check, where answer 0 makes the validation fail.
    EXPECT_EQ(disc.GetFirstSession()->closeMode(), 2u);
    m.answers = {0};
    check(disc, false, 0, {110});
  }
  // The question stops at exactly 90000 blocks, which is 20 minutes at 75 blocks a second.
  for (const auto& [total, asks] : {std::pair{89999u, true}, std::pair{90000u, false}}) {
    DiscDescriptor disc;
    audioSessionOf(disc, total);
    m.answers = {1};
    check(disc, false, 1, asks ? std::vector<int>{110} : std::vector<int>{});
  }
  {  // too large: shown, the other checks still run
    DiscDescriptor disc;
    audioSessionOf(disc, 344251);
    check(disc, false, 0, {95});
    DiscDescriptor fits;
    audioSessionOf(fits, 344250);
    check(fits, false, 1, {});
  }
  {  // an empty data layout
    DiscDescriptor disc;
    FakeFileSystem* fs = dataDisc(disc);
    // No files and one directory fail without a message; from two directories on the user is
    // asked, and the answer decides the result.
    fs->dirs = 1;
    check(disc, false, 0, {});
    fs->dirs = 2;
    m.answers = {0};
    check(disc, false, 0, {166});
    EXPECT_NE(m.shown[0].second.find("0 files and 2 directories"), std::string::npos);
    m.answers = {1};
    check(disc, false, 1, {166});
    EXPECT_EQ(disc.GetFirstSession()->closeMode(), 1u);
    fs->files = 3;
    check(disc, false, 1, {});
  }
  {  // a CD source needs a reader of digital audio
    DiscDescriptor disc;
    // Above 90000 blocks, so that question 110 stays out of the expected ids; the space check
    // below uses the same length for the same reason.
    audioSessionOf(disc, 95000);
    audio.player.digitalAudio = false;
    check(disc, false, 0, {136});
    audio.player.digitalAudio = true;
    check(disc, false, 1, {});
  }
  {  // temporary space: the CD track is copied through a temporary file
    DiscDescriptor disc;
    audioSessionOf(disc, 95000);
    const std::uint64_t need = disc.GetFirstSession()->GetTempSpaceRequired(0);
    // Also keeps need - 1 from wrapping around, as the type is unsigned.
    ASSERT_GT(need, 0u);
    audio.volumes.freeBytes = need - 1;
    check(disc, true, 0, {1282});
    EXPECT_EQ(m.shown[0].second,
              FormatText(EngineStrings().Text(1282), {FormatByteSize(need), FormatByteSize(need - 1)}));
    // The cache on the same volume can give up what it holds.
    audio.cache.usedBytes = 1;
    audio.volumes.byPrefix[audio.cache.GetPath()] = {platform::DriveType::fixed, "/"};
    check(disc, true, 1, {});
    // Exactly the needed space is enough, even with an empty cache.
    audio.volumes.freeBytes = need;
    audio.cache.usedBytes = 0;
    check(disc, true, 1, {});
  }
}

TEST_F(WritePlanning, PreWriteStepRunsTheAutomationCallback) {
  DiscDescriptor disc;
  dataDisc(disc);
  EXPECT_EQ(disc.RunPreWriteStep(), 1);  // no callback
  FakeDispatch dispatch;
  audio.callback = {&dispatch, "BeforeWrite"};
  EXPECT_EQ(disc.RunPreWriteStep(), 1);
  EXPECT_EQ(dispatch.asked, (std::vector<std::string>{"BeforeWrite"}));
  EXPECT_EQ(dispatch.locales, (std::vector<std::uint32_t>{2048}));
  EXPECT_EQ(dispatch.invoked, (std::vector<std::int32_t>{7}));
  // A callback that is found but fails makes the step return 0, and the attempt is still recorded.
  dispatch.invokeOk = false;
  EXPECT_EQ(disc.RunPreWriteStep(), 0);
  dispatch.invokeOk = true, dispatch.knowsName = false;
  EXPECT_EQ(disc.RunPreWriteStep(), 0);
  // Still two, from the successful and the failed call: an unknown name ends the step before
  // anything is invoked.
  EXPECT_EQ(dispatch.invoked.size(), 2u);

  // A CD Plus disc fills in its CD Plus files instead, which needs them in a layout.
  disc.SetDiscType(kDiscCdPlus);
  EXPECT_EQ(disc.RunPreWriteStep(), 0);
  // The count has not moved, so the callback was not invoked for this disc type.
  EXPECT_EQ(dispatch.invoked.size(), 2u);
}

TEST_F(WritePlanning, SessionsOnADeviceAndAfterTheWrite) {
  DiscDescriptor disc;
  disc.AddSession();
  SesnDescriptor& s = *disc.GetFirstSession();
  for (std::uint32_t b : {400u, 500u, 600u}) addCdTrack(s, b);
  const struct {
    int refuseAt;
    int answer;
    std::vector<std::uint32_t> asked;
  } cases[] = {{-1, 1, {400, 500, 600}}, {2, 0, {400, 500}}, {1, 0, {400}}};
  // refuseAt counts tracks from 1, and -1 refuses none. With 2 the device is asked for 400 and
  // 500, the answer is 0 and the 600-block track is never offered.
  for (const auto& c : cases) {
    FakeDevice device;
    device.refuseTrackAt = c.refuseAt;
    EXPECT_EQ(s.PrepareSession(&device), c.answer);
    // The session itself is prepared once, whether or not a track is refused later.
    EXPECT_EQ(device.sessions, 1);
    EXPECT_EQ(device.preparedTracks, c.asked);
  }
  FakeDevice device;
  EXPECT_EQ(s.GetTrack(1)->PrepareTrack(&device), 1);
  // Without a device the track answers 1 and has nothing to prepare; the list below holds only the
  // call before.
  EXPECT_EQ(s.GetTrack(1)->PrepareTrack(nullptr), 1);
  EXPECT_EQ(device.preparedTracks, (std::vector<std::uint32_t>{500}));

  // After the write: the plan is cleared, the track buffer kept on request, an audio session's
  // format back to 1.
  disc.GetTargetDisc()->blocks = 5;
  // Set away from 1, so that the return to 1 checked below is a visible change.
  s.SetDiscFormat(0);
  SetupWindow window;
  // With 0 as the last argument the plan's 5 blocks stay; the second call passes 1 and they go to
  // 0. The two calls together send a single kKeepTrackBuffer.
  EXPECT_EQ(disc.AfterWrite(&window, false, 0), 1);
  EXPECT_EQ(disc.GetTargetDisc()->blocks, 5u);
  EXPECT_EQ(disc.AfterWrite(&window, false, 1), 1);
  EXPECT_EQ(disc.GetTargetDisc()->blocks, 0u);
  EXPECT_EQ(window.sent, (std::vector<std::pair<ProgressMessage, long>>{{ProgressMessage::kKeepTrackBuffer, -1}}));
  EXPECT_EQ(s.discFormat(), 1u);

  DiscDescriptor imported;
  dataDisc(imported)->imported = true;
  imported.GetTargetDisc()->blocks = 9;
  EXPECT_EQ(imported.AfterWrite(nullptr, true, 1), 1);
  // The record of an imported session survives even with 1 as the last argument, as it does in
  // PlanWrite.
  EXPECT_EQ(imported.GetTargetDisc()->blocks, 9u);

  // Before the write: the first data session's format follows its data mode.
  DiscDescriptor data;
  FakeFileSystem* fs = dataDisc(data);
  // Data mode 2 has to come out as disc format 3.
  fs->dataMode = 2;
  EXPECT_EQ(data.PrepareSessions(0, 0, 0, 1), 1);
  EXPECT_EQ(data.GetFirstSession()->discFormat(), 3u);
}

}  // namespace
}  // namespace engine::testing
