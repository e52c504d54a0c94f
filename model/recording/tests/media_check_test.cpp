// The disc check before writing against a scripted recorder: the prompts by purpose and problem,
// the comparisons, the unfixated-session offer and the import.
#include "model/recording/media_check.h"

#include <gtest/gtest.h>

#include <deque>

#include "model/device/testing/stub_recorder.h"
#include "model/engine/audio_services.h"
#include "model/engine/disc_descriptor.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/recording/session_import.h"

namespace recording {
namespace {

using engine::testing::ScopedEnvironment;

// A recorder whose discs come from a queue: each ConfirmMedia takes the next one (the last stays).
class ScriptedDevice : public device::testing::StubRecorder {
 public:
  explicit ScriptedDevice(bool null = false) : StubRecorder(null) {}
  void GetMediaInfo(common::CMediaInfo& out) override {
    ++mediaReads;
    // Looks at the front disc without moving the queue, so a reread sees the disc last confirmed.
    // The queue must not be empty.
    out = discs.front();
  }
  bool IsDriveReady() override {
    // Tested before the countdown, so looks at an open tray use up none of notReadyLooks.
    if (trayOpen) return false;
    if (notReadyLooks > 0) {
      --notReadyLooks;
      return false;
    }
    return ready;
  }
  int ConfirmMedia(common::CMediaInfo& out, std::uint32_t, int) override {
    ++confirms;
    // The first confirmation keeps the front disc and each later one moves on until a single disc
    // is left: with A, B, C the answers are A, B, C, C. The count runs over the device's whole
    // life, so a queue of several discs set after earlier confirmations would lose its first one
    // at once.
    if (discs.size() > 1 && confirms > 1) discs.pop_front();
    out = discs.front();
    // The status is scripted apart from the disc; with nothing scripted every confirmation
    // succeeds with 0.
    return present.empty() ? 0 : next(present);
  }
  int GetErrorCount() override { return errors; }
  void ClearErrors() override {
    ++cleared;
    // Empties the whole list, which is why a caller that wants to keep earlier errors must not
    // call it.
    errors = 0;
  }
  bool FixateSession(int) override {
    ++fixations;
    return fixateOk;
  }
  bool LockTray(int lock) override {
    locks.push_back(lock);
    return true;
  }
  bool EjectMedia(int flag) override {
    ejects.push_back(flag);
    // A load closes the tray whatever ejectOk says; ejectOk only decides the result reported to
    // the caller.
    if (flag == 0) trayOpen = false;
    return ejectOk;
  }
  std::int32_t GetNextWriteAddress(std::uint8_t, std::uint32_t mode, int) override {
    // Kept so a test can see which data mode the check asked the address for.
    modesAsked.push_back(mode);
    return nextAddress;
  }
  // Takes the front value but leaves the last one in place, so a script of {1, 0} answers 1, 0, 0
  // and so on. The queue must not be empty; the callers test that first.
  static int next(std::deque<int>& q) {
    const int v = q.front();
    if (q.size() > 1) q.pop_front();
    return v;
  }

  // Starts with one default record, so front() is valid in tests that script no disc.
  std::deque<common::CMediaInfo> discs{common::CMediaInfo{}};
  std::deque<int> present;
  bool ready = true, ejectOk = false, fixateOk = true;
  bool trayOpen = false;  // not ready until a load (EjectMedia(0)) closes it
  int notReadyLooks = 0;  // readiness tests answered "not ready" before `ready` holds
  int confirms = 0, cleared = 0, fixations = 0, mediaReads = 0;
  int errors = 0;  // entries of the device's error list
  std::int32_t nextAddress = 0;
  std::vector<int> locks, ejects;
  std::vector<std::uint32_t> modesAsked;
};

struct Prompt {
  std::uint32_t wait;
  std::string message;
};

class ScriptedDialogs : public MediaCheckDialogs {
 public:
  bool RunCheckMedia(std::uint32_t wait, device::TargetDevice&, const std::string& message) override {
    prompts.push_back({wait, message});
    // With no script the prompt counts as cancelled, which ends a check that would otherwise
    // prompt again. A scripted last answer repeats, so {1} accepts each prompt and only a good
    // disc ends the loop.
    return answers.empty() ? false : ScriptedDevice::next(answers);
  }
  int RunUnfixatedSession(bool allow) override {
    unfixated.push_back(allow);
    return fixIt;
  }
  std::vector<Prompt> prompts;
  std::deque<int> answers;
  std::vector<bool> unfixated;
  int fixIt = 1;
};

// Builds a disc the check can accept. Tests spoil it from here: flags 0 makes it write protected,
// 0x0003 restricted, and an added 0x0010 leaves its session open. A lastTrack of 0 gives a blank
// disc.
common::CMediaInfo writable(std::uint32_t blocks, std::uint8_t lastTrack, std::uint8_t kind = 1, std::uint32_t id = 0) {
  common::CMediaInfo m;
  m.flags = 0x0001;
  m.blocks = blocks;
  // A disc without tracks has no first track either, so both numbers are 0 together.
  m.firstTrack = lastTrack ? 1 : 0;
  m.lastTrack = lastTrack;
  m.discKind = kind;
  m.discId = id;
  return m;
}

class MediaCheckTest : public ::testing::Test {
 protected:
  // The identity reader and the audio services are global. Without this reset a later test would
  // use this test's reader, or a log callback that refers to a local variable already gone.
  ~MediaCheckTest() override {
    SetDiscIdReader(nullptr);
    engine::SetAudioServices({});
  }
  // Declared first, so the scripted settings and messages are in place before the device and the
  // dialogs are built and outlive them.
  ScopedEnvironment env;
  ScriptedDevice device;
  ScriptedDialogs dialogs;
};

// The problem stays at 1 (no disc), so only the instruction after the fixed first sentence varies.
// Purpose 2 asks for a blank disc when the record wants one and otherwise for the destination
// disc; purpose 3 ignores the blank flag, and a name is quoted when there is one.
TEST_F(MediaCheckTest, AskForDiscInstructionByPurposeAndRecord) {
  struct Case {
    int purpose;
    std::uint32_t blank, signature;
    const char* name;
    std::string instruction;
  } cases[] = {
      {2, 1, 0, "Named", "Please insert a blank disc into the CD Recorder."},
      {0, 0, 0, "Named", "Please insert the disc \"Named\" into the CD Recorder."},
      {1, 0, 0, "", "Please insert a disc with at least 3 free track(s) and  900 free blocks into the CD Recorder."},
      {2, 0, 7, "", "Please insert the destination disc into the CD Recorder."},
      {3, 1, 0, "", "Please insert the destination disc into the CD Recorder."},
      {3, 0, 0, "Named", "Please insert the disc \"Named\" into the CD Recorder."},
      {4, 1, 0, "Named",
       "Discforge will now attempt to write the table of contents. Please insert the disc \"Named\" into the CD "
       "Recorder."},
      {4, 0, 0, "",
       "Discforge will now attempt to write the table of contents. Please insert the destination disc into the CD "
       "Recorder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    dialogs.prompts.clear();
    CMediaCheck check(&device, &dialogs);
    device::CTargetDisc expected;
    expected.blankDisc = c.blank, expected.signature = c.signature, expected.name = c.name;
    // The numbers that appear in the purpose 1 row; its two spaces before 900 belong to the
    // expected text, since messages are compared whole.
    expected.tracks = 3, expected.blocks = 900;
    // No answer is scripted, so the prompt is declined and the result is 0.
    EXPECT_EQ(check.AskForDisc(1, &expected, c.purpose), 0);
    ASSERT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_EQ(dialogs.prompts[0].message, "There is no disc in the CD Recorder. " + c.instruction);
    EXPECT_EQ(dialogs.prompts[0].wait, 1u);
  }
}

// A refusal is the user's only when the user declined another disc; with nobody to ask, the disc's
// state is shown in its own words and the refusal is not the user's.
TEST_F(MediaCheckTest, AskForDiscTellsWhoRefused) {
  device::CTargetDisc blank;
  blank.blankDisc = 1;
  {
    CMediaCheck check(&device, &dialogs);
    EXPECT_EQ(check.AskForDisc(4, &blank, 2), 0);
    EXPECT_TRUE(check.userRefused);
    EXPECT_TRUE(env.messages.shown.empty());
  }
  CMediaCheck check(&device, nullptr);
  // Set beforehand so that the false expected below must come from AskForDisc clearing it, not
  // from the initial value.
  check.userRefused = true;
  EXPECT_EQ(check.AskForDisc(4, &blank, 2), 0);
  EXPECT_FALSE(check.userRefused);
  ASSERT_EQ(env.messages.shown.size(), 1u);
  EXPECT_EQ(env.messages.shown[0].first, 1039);
  // Only the problem's own sentence is shown, trailing space included. The instruction to insert
  // another disc is left off, as there is no one to follow it.
  EXPECT_EQ(env.messages.shown[0].second, "The disc in the CD Recorder is not blank. ");
}

// Problems 2 to 5 put their own sentence before the instruction, 10, 20 and 21 give the
// instruction alone, and 12 and 18 replace it with a text of their own. The wait is 0 where the
// tray did not open, but problem 12 waits in any case.
TEST_F(MediaCheckTest, AskForDiscProblemTexts) {
  device::CTargetDisc blank;
  blank.blankDisc = 1;
  device::CTargetDisc named;
  named.name = "Vol";
  named.signature = 5;
  const std::string insertBlank = "Please insert a blank disc into the CD Recorder.";
  struct Case {
    std::uint16_t problem;
    const device::CTargetDisc* expected;
    std::string message;
    std::uint32_t wait;
  } cases[] = {
      {2, &blank, "The disc in the CD Recorder is either write protected or is not writeable. " + insertBlank, 0},
      {3, &blank, "The disc in the CD Recorder is not a general-purpose disc. " + insertBlank, 0},
      {4, &blank, "The disc in the CD Recorder is not blank. " + insertBlank, 0},
      {5, &blank, "The disc in the CD Recorder does not have sufficient free space. " + insertBlank, 0},
      {10, &blank, "Please insert the destination disc into the CD Recorder.", 0},
      {10, &named, "Please insert the disc \"Vol\" into the CD Recorder.", 0},
      {18, &blank,
       "It is not possible to write a \"ISO9660\" session on a disc containing a \"JOLIET\" session. Please "
       "insert another disc.",
       0},
      {20, &blank, insertBlank, 0},
      {21, &blank, insertBlank, 0},
      {12, &blank,
       "Please insert the disc from which you wish to import the file system into the CD Recorder. The disc "
       "must contain at least 1 free track and 7060 free blocks.",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    dialogs.prompts.clear();
    CMediaCheck check(&device, &dialogs);
    // Used by problem 18 alone, which names the layout's file system first and the disc's second;
    // two different names catch a swap.
    check.layoutFileSystemName = "ISO9660";
    check.discFileSystemName = "JOLIET";
    // AskForDisc takes a pointer it may write through, so each row works on a copy and the shared
    // records stay as they are.
    device::CTargetDisc expected = *c.expected;
    check.AskForDisc(c.problem, &expected, 2);
    ASSERT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_EQ(dialogs.prompts[0].message, c.message);
    EXPECT_EQ(dialogs.prompts[0].wait, c.wait);
  }
  // A tray that opens waits for a disc.
  device.ejectOk = true;
  dialogs.prompts.clear();
  CMediaCheck check(&device, &dialogs);
  check.AskForDisc(2, &blank, 2);
  EXPECT_EQ(dialogs.prompts[0].wait, 1u);
  // Flag 1 opens the tray, where 0 loads it.
  EXPECT_EQ(device.ejects.back(), 1);
}

TEST_F(MediaCheckTest, NoDiscThenBadDiscsPromptUntilAcceptedOrCancelled) {
  // No disc (problem 1, errors cleared), then a write-protected disc (2), then a restricted
  // one (3), then a blank disc with room. A drive without a disc is not ready.
  env.profile.values["Advanced/MediaCheckInterval"] = 5;
  // Keeps the drive from settling, so the first look ends in a prompt and not in a silent second
  // look that would use up a disc.
  device.ready = false;
  common::CMediaInfo protectedDisc = writable(1000, 0);
  protectedDisc.flags = 0;
  common::CMediaInfo restricted = writable(1000, 0);
  restricted.flags = 0x0003;
  device.discs = {common::CMediaInfo{}, protectedDisc, restricted, writable(5000, 0)};
  // Only the first confirmation reports no disc; the three after it succeed, and the disc's own
  // record decides.
  device.present = {1, 0};
  device.nextAddress = 0;
  // The one answer repeats, so all three prompts are accepted and the fourth disc ends the loop.
  dialogs.answers = {1};
  device::CTargetDisc expected;
  expected.blankDisc = 1, expected.blocks = 4000, expected.tracks = 2, expected.name = "N";
  CMediaCheck check(&device, &dialogs);
  ASSERT_EQ(check.CheckTargetDisc(nullptr, &expected, 0, 1, 0), 1);
  ASSERT_EQ(dialogs.prompts.size(), 3u);
  EXPECT_EQ(dialogs.prompts[0].message.rfind("There is no disc in the CD Recorder. Please insert a blank", 0), 0u);
  EXPECT_EQ(dialogs.prompts[1].message.rfind("The disc in the CD Recorder is either write protected", 0), 0u);
  EXPECT_EQ(dialogs.prompts[2].message.rfind("The disc in the CD Recorder is not a general-purpose disc. ", 0), 0u);
  // Only the look that found no disc cleared the error list; the two refused discs did not.
  EXPECT_EQ(device.cleared, 1);
  // On success the record takes over what the disc offers: 5000 blocks where 4000 were asked, and
  // 99 free tracks because none is used. The name is the caller's and stays.
  EXPECT_EQ(expected.blocks, 5000u);
  EXPECT_EQ(expected.tracks, 99);
  EXPECT_EQ(expected.blankDisc, 1u);
  EXPECT_EQ(expected.name, "N");

  // Cancel ends the check; the expected record keeps its values.
  device.discs = {common::CMediaInfo{}};
  // Every confirmation now reports no disc, so only the cancelled prompt can end the check.
  device.present = {1};
  dialogs.answers = {0};
  device::CTargetDisc kept;
  kept.blocks = 7;
  EXPECT_EQ(check.CheckTargetDisc(nullptr, &kept, 0, 1, 0), 0);
  EXPECT_EQ(kept.blocks, 7u);
}

TEST_F(MediaCheckTest, ADriveStillSettlingIsWaitedForBeforeNoDiscIsSaid) {
  // The first look finds "no disc" (a drive just done recording, its tray opened, its disc
  // changed): the tray is closed, and a drive that becomes ready within three check intervals is
  // looked at again without a word and its disc taken; one that stays unready is told of, once,
  // after the wait.
  env.profile.values["Advanced/MediaCheckInterval"] = 20;
  struct Case {
    const char* what;
    bool trayOpen;
    int notReadyLooks;
    bool ready;
    std::size_t prompts;
    int accepted;
  };
  for (const Case& c :
       {Case{"ready at once", false, 0, true, 0, 1}, Case{"becoming ready", false, 2, true, 0, 1},
        Case{"its tray opened by the recording", true, 0, true, 0, 1}, Case{"no disc", false, 0, false, 1, 0}}) {
    SCOPED_TRACE(c.what);
    ScriptedDevice drive;
    // The first confirmation sees the empty record and a second look finds the good disc, so
    // acceptance proves that the check looked again.
    drive.discs = {common::CMediaInfo{}, writable(5000, 0)};
    // When the drive is never ready the status stays 1, so even a further look would find no disc.
    drive.present = c.ready ? std::deque<int>{1, 0} : std::deque<int>{1};
    // IsDriveReady stays false until EjectMedia(0), so this row passes only if the check itself
    // closes the tray.
    drive.trayOpen = c.trayOpen;
    // Two unready looks fit within the three intervals; a larger count could outlast the wait and
    // bring up the prompt.
    drive.notReadyLooks = c.notReadyLooks;
    drive.ready = c.ready;
    ScriptedDialogs asked;
    // A prompt would be declined and end the check with 0, so the accepted rows also show that
    // nobody was asked.
    asked.answers = {0};
    device::CTargetDisc expected;
    expected.blocks = 1000, expected.tracks = 1;
    CMediaCheck check(&drive, &asked);
    EXPECT_EQ(check.CheckTargetDisc(nullptr, &expected, 0, 1, 0), c.accepted);
    EXPECT_EQ(asked.prompts.size(), c.prompts);
    if (c.prompts) {
      EXPECT_EQ(asked.prompts[0].message.rfind("There is no disc in the CD Recorder.", 0), 0u);
    }
  }
}

// The first disc has 100 blocks where 1000 are needed. The second has room enough but three tracks
// and disc kind 3, and is refused as not blank.
TEST_F(MediaCheckTest, ProblemsForPurposeZero) {
  struct Case {
    common::CMediaInfo disc;
    std::string start;
  } cases[] = {
      {writable(100, 0), "The disc in the CD Recorder does not have sufficient free space. "},
      {writable(5000, 3, 3), "The disc in the CD Recorder is not blank. "},
  };
  for (const Case& c : cases) {
    dialogs.prompts.clear();
    device.discs = {c.disc};
    device.confirms = 0;
    device::CTargetDisc expected;
    expected.blocks = 1000, expected.tracks = 1;
    CMediaCheck check(&device, &dialogs);
    EXPECT_EQ(check.CheckTargetDisc(nullptr, &expected, 0, 1, 0), 0);
    ASSERT_EQ(dialogs.prompts.size(), 1u);
    EXPECT_EQ(dialogs.prompts[0].message.rfind(c.start, 0), 0u) << dialogs.prompts[0].message;
  }
}

TEST_F(MediaCheckTest, SimulatedRecorderIsAcceptedAtOnce) {
  // True makes this the simulated recorder; the other tests use the default, false.
  ScriptedDevice sim(true);
  sim.discs = {writable(359849, 0)};
  engine::DiscDescriptor disc;
  disc.AddSession();
  device::CTargetDisc expected;
  // The signature 9 does not match the disc's 0, and purposes 3 and 4 accept it all the same.
  expected.blankDisc = 1, expected.signature = 9;
  for (int purpose : {2, 3, 4}) {
    CMediaCheck check(&sim, &dialogs);
    EXPECT_EQ(check.CheckTargetDisc(disc.GetSession(0), &expected, purpose, 1, 1), 1);
    // The disc's size is copied into the record even though no comparison was needed. The record
    // is carried from one purpose to the next and not rebuilt.
    EXPECT_EQ(expected.blocks, 359849u);
  }
  EXPECT_TRUE(dialogs.prompts.empty());
}

TEST_F(MediaCheckTest, IgnoreDiscMismatchAcceptsPurposesThreeAndFourAndLogsBothRecords) {
  std::vector<std::string> lines;
  engine::AudioServices a;
  a.writeLogLine = [&](const std::string& l) { lines.push_back(l); };
  engine::SetAudioServices(a);
  // The setting stays on for the rest of the test, so the prompt for purpose 2 at the end shows
  // that it does not reach that purpose.
  env.profile.values["Advanced/IgnoreDiscMismatch"] = 1;
  engine::DiscDescriptor disc;
  disc.AddSession();
  engine::SesnDescriptor* audio = disc.GetSession(0);  // no file system, no tracks: type 3 audio
  device.discs = {writable(3000, 2, 1, 44)};
  device.nextAddress = 12000;
  device::CTargetDisc expected;
  // The disc has room for this, but its signature is 44 and its next address 12000, so the
  // mismatch lies in the disc's identity and not in its space.
  expected.blocks = 100, expected.tracks = 1, expected.nextAddress = 5, expected.signature = 43;
  for (int purpose : {3, 4}) {
    lines.clear();
    CMediaCheck check(&device, &dialogs);
    // A fresh copy for each purpose, because a successful check overwrites the record and the
    // second round would then log the disc's values as expected.
    device::CTargetDisc e = expected;
    ASSERT_EQ(check.CheckTargetDisc(audio, &e, purpose, 1, 0), 1) << purpose;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Expected, Blocks = 100, Tracks = 1,Next address = 5, Disc Sig = 43\n");
    // The free tracks are 99 less the 2 recorded, which gives 97.
    EXPECT_EQ(lines[1], "Disc in recorder,Blocks = 3000, Tracks = 97,Next address = 12000, Disc Sig = 44\n");
  }
  // Purpose 2 still prompts.
  dialogs.answers = {0};
  CMediaCheck check(&device, &dialogs);
  device::CTargetDisc e = expected;
  EXPECT_EQ(check.CheckTargetDisc(audio, &e, 2, 1, 0), 0);
  EXPECT_EQ(dialogs.prompts.size(), 1u);
}

TEST_F(MediaCheckTest, NoBlankRequiredAcceptsADiscWithRoom) {
  engine::DiscDescriptor disc;
  disc.AddSession();
  auto track = std::make_unique<engine::TrackDescriptor>();
  track->SetTrackType(common::kTrackAudio);
  disc.GetSession(0)->AddTrack(std::move(track));
  // Guards the premise: with another session type the check could take a different path and the
  // test would prove nothing about audio.
  ASSERT_EQ(disc.GetSession(0)->GetSessionType(), 3u);
  // Two tracks are already on it, so it is accepted for its room (3000 blocks against 1000) and
  // not for being blank.
  device.discs = {writable(3000, 2)};
  device::CTargetDisc expected;
  expected.blocks = 1000, expected.tracks = 1;
  CMediaCheck check(&device, &dialogs);
  EXPECT_EQ(check.CheckTargetDisc(disc.GetSession(0), &expected, 2, 1, 0), 1);
  EXPECT_TRUE(dialogs.prompts.empty());
  // Without room it is problem 5, not an endless prompt.
  expected.blocks = 5000;
  // Declines the prompt. An accepting answer would repeat for the same disc, and the loop would
  // not end.
  dialogs.answers = {0};
  EXPECT_EQ(check.CheckTargetDisc(disc.GetSession(0), &expected, 2, 1, 0), 0);
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_EQ(dialogs.prompts[0].message.rfind("The disc in the CD Recorder does not have sufficient free space. ", 0),
            0u);
}

// The results are 1 for a session fixated, 2 for one that could not be, with message 1340, and 3
// for an offer declined, in which case the device is not touched.
TEST_F(MediaCheckTest, UnfixatedSessionOffer) {
  common::CMediaInfo open = writable(3000, 2);
  open.flags |= 0x0010;
  struct Case {
    int fixIt, allow;
    bool fixateOk;
    int result;
    std::vector<int> messages;
    int fixations;
  } cases[] = {
      {1, 0, true, 1, {}, 1},
      {1, 0, false, 2, {1340}, 1},
      {2, 1, true, 3, {}, 0},
  };
  for (const Case& c : cases) {
    env.messages.shown.clear();
    device.discs = {open};
    device.fixations = 0;
    device.fixateOk = c.fixateOk;
    dialogs.fixIt = c.fixIt;
    dialogs.unfixated.clear();
    CMediaCheck check(&device, &dialogs);
    common::CMediaInfo info = open;
    EXPECT_EQ(check.OfferFixation(&info, c.allow), c.result);
    EXPECT_EQ(env.messages.ids(), c.messages);
    EXPECT_EQ(device.fixations, c.fixations);
    // The dialog must be told whether going on without fixation is allowed, so the flag is checked
    // along with the result.
    EXPECT_EQ(dialogs.unfixated, std::vector<bool>{c.allow != 0});
  }
  // A Mode 2 disc in a recorder without Mode 2 cannot be fixated.
  device.discs = {writable(3000, 2, 2)};
  env.messages.shown.clear();
  CMediaCheck check(&device, &dialogs);
  // The record passed in is of kind 1, so the Mode 2 refusal comes from the disc read from the
  // device. FixateSession would succeed here, which rules out a failed fixation as the cause of
  // the 2.
  EXPECT_EQ(check.OfferFixation(&open, 0), 2);
  EXPECT_EQ(env.messages.ids(), std::vector<int>{1342});

  // In the check loop a declined fixation is problem 2 unless "WriteToUnfixatedDisc".
  device.discs = {open};
  dialogs.fixIt = 2;
  dialogs.prompts.clear();
  // Ends the loop after one prompt, as the same open disc would be found again.
  dialogs.answers = {0};
  device::CTargetDisc expected;
  CMediaCheck loop(&device, &dialogs);
  EXPECT_EQ(loop.CheckTargetDisc(nullptr, &expected, 0, 1, 0), 0);
  ASSERT_EQ(dialogs.prompts.size(), 1u);
  EXPECT_EQ(dialogs.prompts[0].message.rfind("The disc in the CD Recorder is either write protected", 0), 0u);
  env.profile.values["Advanced/WriteToUnfixatedDisc"] = 1;
  // The same check object now accepts the disc, so the setting is read during the check and not
  // when the object is built.
  EXPECT_EQ(loop.CheckTargetDisc(nullptr, &expected, 0, 1, 0), 1);
}

// A Mode 2 XA track needs bit 0x0010 in the recorder's moreFlags. The first call fails on that
// before the disc is confirmed; the second has the bit and goes on to the normal check.
TEST_F(MediaCheckTest, MixedFormTrackNeedsTheRecordersFormBit) {
  engine::DiscDescriptor disc;
  disc.AddSession();
  auto track = std::make_unique<engine::TrackDescriptor>();
  track->SetTrackType(common::kTrackMode2Xa);
  disc.GetSession(0)->AddTrack(std::move(track));
  CMediaCheck check(&device, &dialogs);
  device::CTargetDisc own;
  EXPECT_EQ(CheckRecorderDisc(check, disc, disc.GetSession(0), own), 0);
  EXPECT_EQ(env.messages.ids(), std::vector<int>{1391});
  EXPECT_EQ(device.confirms, 0) << "the disc is not looked at";
  device.caps.moreFlags = 0x0010;
  device.discs = {writable(359849, 0)};
  // The requirement comes from the descriptor's own target record, while the result is written to
  // the separate record passed in.
  disc.GetTargetDisc()->blankDisc = 1;
  EXPECT_EQ(CheckRecorderDisc(check, disc, disc.GetSession(0), own), 1);
  EXPECT_EQ(check.offerFixation, 0u);
  EXPECT_EQ(own.blocks, 359849u);
  // The last lock call is a release, so the tray is not left locked after the check.
  EXPECT_EQ(device.locks.back(), 0);
}

TEST_F(MediaCheckTest, ComparisonTables) {
  CMediaCheck check(&device, &dialogs);
  device::CTargetDisc expected;
  expected.blankDisc = 1, expected.blocks = 100, expected.tracks = 2;
  // The found record is filled by hand, so the comparisons run without a disc. Exactly as much as
  // needed is enough: 100 blocks against 100 and 2 tracks against 2.
  check.foundDisc.blankDisc = 1, check.foundDisc.blocks = 100, check.foundDisc.tracks = 2;
  EXPECT_EQ(check.CheckBlankDisc(&expected), 0);
  EXPECT_EQ(check.HasRoom(&expected), 1);
  check.foundDisc.tracks = 1;
  EXPECT_EQ(check.CheckBlankDisc(&expected), 7);
  EXPECT_EQ(check.HasRoom(&expected), 0);
  check.foundDisc.blankDisc = 0;
  // The found disc is still one track short, yet the answer is 4 and not 7: not being blank is
  // tested before the room.
  EXPECT_EQ(check.CheckBlankDisc(&expected), 4);
  expected.blankDisc = 0;
  EXPECT_EQ(check.CheckBlankDisc(&expected), 21);

  // GetDiscMode and CheckDisc by disc kind.
  struct Mode {
    std::uint8_t kind;
    std::uint16_t caps;
    std::uint16_t code;
    std::uint32_t mode;
    std::uint16_t checkDisc;
  } modes[] = {{1, 0, 0, 1, 0}, {2, 0, 13, 2, 15}, {2, common::kCapMode2, 0, 2, 0}, {3, 0, 14, 9, 16}, {0, 0, 0, 9, 0}};
  engine::DiscDescriptor disc;
  disc.AddSession();
  engine::SesnDescriptor* s = disc.GetSession(0);
  for (const Mode& m : modes) {
    SCOPED_TRACE(int(m.kind));
    device.discs = {writable(5000, 2, m.kind, 77)};
    device.caps.flags = m.caps;
    // A marker no disc mode uses: kinds 3 and 0 must leave it at 9, which shows that nothing was
    // stored.
    std::uint32_t mode = 9;
    EXPECT_EQ(check.GetDiscMode(&mode), m.code);
    EXPECT_EQ(mode, m.mode);
    check.foundDisc.blankDisc = 0, check.foundDisc.blocks = 5000, check.foundDisc.tracks = 5;
    expected.blocks = 100, expected.tracks = 1;
    // Set again for each row, as a Mode 2 disc can change the session's mode and the next row
    // would start from that.
    s->SetDataMode(1);
    check.dataModeChanged = 0;
    EXPECT_EQ(check.CheckDisc(s, &expected), m.checkDisc);
    // The flag is raised only where a Mode 2 disc in a capable recorder meets the Mode 1 layout;
    // refused discs and matching modes leave it at 0.
    EXPECT_EQ(check.dataModeChanged, m.code == 0 && m.mode == 2 ? 1u : 0u);
  }
  check.foundDisc.blankDisc = 1;
  // A blank disc has nothing to import, so it is problem 12 whatever its room.
  EXPECT_EQ(check.CheckDisc(s, &expected), 12);

  // CheckDataMode: 1287 with both modes, 1467 for a disc without a mode.
  device.caps.flags = common::kCapMode2;
  struct DataMode {
    std::uint8_t kind;
    std::uint32_t layout;
    std::uint16_t code;
    std::vector<std::pair<int, std::string>> shown;
  } dataModes[] = {
      {1, 1, 0, {}},
      {2,
       1,
       20,
       {{1287,
         "The disc in the recorder has been recorded in Mode 2. The mode that has been selected for "
         "the current layout is Mode 1. Please use another disc or modify the data mode for the "
         "current layout by choosing Properties under the Disc menu."}}},
      {0,
       1,
       20,
       {{1467, "The disc in the recorder is not a valid data disc. A new volume cannot be added to the disc."}}},
  };
  for (const DataMode& d : dataModes) {
    env.messages.shown.clear();
    device.discs = {writable(5000, 2, d.kind)};
    s->SetDataMode(d.layout);
    // Unlike CheckDisc, which accepts a Mode 2 disc for a Mode 1 layout and notes the change, this
    // refuses the pair with 20 and tells the user why.
    EXPECT_EQ(check.CheckDataMode(s), d.code);
    EXPECT_EQ(env.messages.shown, d.shown);
  }

  // CompareDisc takes the media's signature and compares the records.
  device.discs = {writable(5000, 2, 1, 77)};
  // Cleared so that the 77 matched below can only have come from the disc.
  check.foundDisc.signature = 0;
  device::CTargetDisc same = check.foundDisc;
  same.signature = 77;
  EXPECT_EQ(check.CompareDisc(s, &same, 3), 0);
  same.signature = 78;
  // Only the signature differs, 78 against 77, so 10 means the wrong disc and not a lack of room.
  EXPECT_EQ(check.CompareDisc(s, &same, 3), 10);
}

// The reader is a plain function without an object of its own, so the test hands it its answers
// through these two variables.
std::string g_discName;
int g_readResult = 1;
std::uint32_t fakeDiscId(engine::SesnDescriptor&, device::TargetDevice&, int& readResult, std::string& name) {
  readResult = g_readResult;
  name = g_discName;
  // The same id comes back even when the read is scripted to fail, so a caller that ignores
  // readResult would store 555 and be caught.
  return 555;
}

// The identity read of an open session fails on the recorder: only a probe, its error does not stay
// in the device's list to fail the recording; errors raised before it stay.
std::uint32_t unreadableDiscId(engine::SesnDescriptor&, device::TargetDevice& device, int& readResult, std::string&) {
  // The cast holds only because the tests that install this reader pass the fixture's
  // ScriptedDevice.
  ++static_cast<ScriptedDevice&>(device).errors;
  readResult = 0;
  return 0;
}

TEST_F(MediaCheckTest, AFailedIdentityReadLeavesNoErrorBehind) {
  SetDiscIdReader(&unreadableDiscId);
  engine::DiscDescriptor disc;
  disc.AddSession();
  // With no error before, the probe's own is cleared and 0 remain. With one before, 1 + 1 = 2
  // stay, because ClearErrors can only empty the whole list and would drop the earlier error too.
  for (auto [before, after] : {std::pair{0, 0}, std::pair{1, 2}}) {
    device.errors = before;
    // Starts at 1 so that the 0 expected below must come from the reader.
    int readResult = 1;
    std::string name;
    EXPECT_EQ(ReadDiscId(*disc.GetSession(0), device, readResult, name), 0u);
    EXPECT_EQ(readResult, 0);
    EXPECT_EQ(device.errors, after) << before;
  }
}

TEST_F(MediaCheckTest, DiscIdentityAndDataSessions) {
  SetDiscIdReader(&fakeDiscId);
  engine::testing::ScopedFileSystemFactory factory;
  engine::DiscDescriptor disc;
  disc.AddSession();
  engine::SesnDescriptor* s = disc.GetSession(0);
  s->SetFileSystem(std::make_unique<engine::testing::FakeFileSystem>());
  // Without a file system the session would not count as one with data, and the identity cases
  // below would not be reached.
  ASSERT_TRUE(s->HasFileSystem());
  CMediaCheck check(&device, &dialogs);
  check.layoutFileSystemName = "ISO9660";
  // A failed read gives 17 although the name would match. An unnamed file system is 19 for purpose
  // 2 but accepted for purpose 3, another name is 18, and the match ignores case.
  struct Case {
    int read;
    const char* name;
    int purpose;
    std::uint16_t code;
  } cases[] = {{0, "ISO9660", 2, 17}, {1, "", 2, 19}, {1, "JOLIET", 2, 18}, {1, "iso9660", 2, 0}, {1, "", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_readResult = c.read;
    g_discName = c.name;
    check.foundDisc.signature = 0;
    EXPECT_EQ(check.CheckDiscIdentity(s, c.purpose), c.code);
    // The signature is stored only when the disc is accepted; a refused disc leaves the 0 set
    // above.
    EXPECT_EQ(check.foundDisc.signature, c.code == 0 ? 555u : 0u);
  }
}

class FakeImport : public ImportServices {
 public:
  // Hands out borrowed pointers; the recorders belong to the test and must outlive the import.
  std::vector<device::TargetDevice*> Recorders(int& configured) override {
    configured = configuredIndex;
    return recorders;
  }
  int SelectRecorder(const std::vector<device::TargetDevice*>&, const std::string& text) override {
    selections.push_back(text);
    return choice;
  }
  int RunImportDialog(engine::SesnDescriptor&, device::TargetDevice&) override {
    ++dialogs;
    return answer;
  }
  MediaCheckDialogs* MediaCheck() override { return mediaCheck; }
  std::vector<device::TargetDevice*> recorders;
  MediaCheckDialogs* mediaCheck = nullptr;
  // A choice of -1 means no recorder was picked, so a test that does not expect the selection
  // question fails if it is asked.
  int configuredIndex = 0, choice = -1, dialogs = 0, answer = 1;
  std::vector<std::string> selections;
};

class ImportTest : public MediaCheckTest {
 protected:
  // The dialogs are a member of the base fixture and so already exist here. ImportServices only
  // borrows the pointer.
  ImportTest() { import.mediaCheck = &dialogs; }
  FakeImport import;
};

TEST_F(ImportTest, PrepareImportTargetPlansOneTrackAnd7060Blocks) {
  engine::DiscDescriptor disc;
  disc.AddSession();
  // A capable recorder with a written Mode 1 disc: the dialog runs once.
  device.caps.flags = 0x8000, device.caps.moreFlags = 0x0002;
  // One recorded track and kind 1 match the layout's Mode 1 set below, so no mode switch or prompt
  // comes in between.
  device.discs = {writable(20000, 1, 1, 31)};
  import.recorders = {&device};
  disc.GetSession(0)->SetDataMode(1);
  EXPECT_EQ(PrepareImportTarget(disc, import), 1);
  EXPECT_EQ(import.dialogs, 1);
  // The fake session reports no imported file system, so the record is cleared afterwards; the
  // plan was 1 track and 7050 + 10 blocks when the check ran against it.
  EXPECT_TRUE(dialogs.prompts.empty());
  device::CTargetDisc plan;
  plan.tracks = 1, plan.blocks = 7060;
  CMediaCheck check(&device, &dialogs);
  // One block short of the plan: 7059 is refused and 7060 accepted, so the limit itself counts as
  // enough room.
  check.foundDisc.blocks = 7059, check.foundDisc.tracks = 1;
  EXPECT_EQ(check.HasRoom(&plan), 0);
  check.foundDisc.blocks = 7060;
  EXPECT_EQ(check.HasRoom(&plan), 1);
}

TEST_F(ImportTest, NoCapableRecorderGives1276) {
  engine::DiscDescriptor disc;
  disc.AddSession();
  import.recorders = {&device};  // no import bits
  // The only recorder does not qualify, so the user is asked to select one. The fake picks none,
  // and the import stops with message 1276 before its dialog opens.
  EXPECT_EQ(PrepareImportTarget(disc, import), 0);
  EXPECT_EQ(import.selections, std::vector<std::string>{"Select a recorder to be used for importing a session, from "
                                                        "the list below. "});
  EXPECT_EQ(env.messages.ids(), std::vector<int>{1276});
  EXPECT_EQ(import.dialogs, 0);
}

// The "Unfixated session" question comes from the program; without it the missing service is
// reported, not taken for the user's "no".
TEST_F(MediaCheckTest, AnUninstalledFixationQuestionIsReportedNotAnswered) {
  common::CMediaInfo open = writable(3000, 2);
  open.flags |= 0x0010;
  device.discs = {open};
  CMediaCheck check(&device, nullptr);
  // The 3 is the same result as a declined offer; only the message tells the two apart, and
  // nothing is fixated.
  EXPECT_EQ(check.OfferFixation(&open, 0), 3);
  EXPECT_EQ(device.fixations, 0);
  EXPECT_EQ(env.messages.shown,
            (std::vector<std::pair<int, std::string>>{
                {engine::kMissingServiceMessage, "No service configured for the \"Unfixated session\" question."}}));
}

TEST_F(ImportTest, ModeSwitchRereadsTheMediaAndACancelRestoresIt) {
  engine::DiscDescriptor disc;
  disc.AddSession();
  engine::SesnDescriptor* s = disc.GetSession(0);
  // Mode 2 has to be among the capabilities, or the disc would be refused and the session's mode
  // never switched.
  device.caps.flags = 0x8000 | common::kCapMode2, device.caps.moreFlags = 0x0002;
  device.discs = {writable(20000, 1, 2, 31)};
  import.recorders = {&device};
  s->SetDataMode(1);
  device::CTargetDisc target;
  target.blocks = 7060, target.tracks = 1;
  // Taken as a baseline, because the test asks only that the media is read again and not how
  // often.
  const int readsBefore = device.mediaReads;
  EXPECT_EQ(ImportSession(*s, target, import), 1);
  EXPECT_EQ(s->GetDataMode(), 2u);
  EXPECT_GT(device.mediaReads, readsBefore);
  EXPECT_EQ(device.modesAsked.back(), 2u) << "the found record is refilled with the disc's mode";
  // The user cancels the check: the session's mode comes back.
  s->SetDataMode(1);
  device.discs = {writable(20000, 0, 2)};  // blank: problem 12
  dialogs.answers = {0};
  device::CTargetDisc again;
  again.blocks = 7060, again.tracks = 1;
  // The blank disc is refused and the prompt declined. The session must then be as it was before,
  // and the tray released, although the import failed.
  EXPECT_EQ(ImportSession(*s, again, import), 0);
  EXPECT_EQ(s->GetDataMode(), 1u);
  EXPECT_EQ(device.locks.back(), 0);
}

}  // namespace
}  // namespace recording
