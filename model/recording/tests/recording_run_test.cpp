// The recording run's own decisions: the verdict on a copy, the end of the background generation,
// Stop and the written marks, over an output that only records its steps.
#include "model/recording/recording_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/engine/disc_descriptor.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/recording/testing/scripted_output.h"
#include "platform/core/testing/test_env.h"

namespace recording {
namespace {

// Decide is called without a run, output or worker, since the verdict follows from the facts
// alone. Another copy is started only when this one came out whole and the copy number is below
// the total: copy 1 of 2 goes on with text 0 and no success yet, while the same copy with data
// missing ends the run, still as a success, with text 1223. Data left out outranks listed errors,
// so both together give 1223 and not 1402.
TEST(RecordingRunVerdict, EachCopyEndHasItsTextToneAndErrorOffer) {
  using Tone = CopyEnd::Tone;
  // The fields after the facts are the expected verdict, in the order the rows fill them, so a
  // field added or moved here shifts the meaning of each row.
  struct Case {
    const char* name;
    CopyFacts facts;
    bool nextCopy, success;
    unsigned text;
    bool offerErrors;
    Tone tone;
  };
  // CopyFacts: result, all data written, data left out, errors listed, image, copy number, copies.
  const Case cases[] = {
      {"the last copy written whole", {0, true, false, false, false, 1, 1}, false, true, 1040, false, Tone::kPlain},
      {"a copy written whole, one more to make",
       {0, true, false, false, false, 1, 2},
       true,
       false,
       0,
       false,
       Tone::kPlain},
      {"the second of two copies", {0, true, false, false, false, 2, 2}, false, true, 1040, false, Tone::kPlain},
      {"the output missed data", {0, false, false, false, false, 1, 2}, false, true, 1223, true, Tone::kPlain},
      {"a file or track left out", {0, true, true, false, false, 1, 2}, false, true, 1223, true, Tone::kPlain},
      {"errors listed", {0, true, false, true, false, 1, 2}, false, true, 1402, true, Tone::kPlain},
      {"data left out and errors listed", {0, true, true, true, false, 1, 1}, false, true, 1223, true, Tone::kPlain},
      {"the device is unusable", {1, true, false, true, false, 1, 1}, false, false, 1041, false, Tone::kWarning},
      {"no source list", {2, true, false, false, false, 1, 1}, false, false, 1042, false, Tone::kWarning},
      {"the device reported errors", {3, true, false, true, false, 1, 1}, false, false, 1043, true, Tone::kWarning},
      {"stopped by the user", {4, true, false, true, true, 1, 2}, false, false, 1044, false, Tone::kInformation},
      {"a disc aborted", {5, true, false, false, false, 1, 1}, false, false, 1107, false, Tone::kInformation},
      {"an image aborted", {5, true, false, false, true, 1, 1}, false, false, 1403, false, Tone::kInformation},
      {"the later copies' image failed",
       {6, true, false, false, false, 1, 2},
       false,
       false,
       1045,
       false,
       Tone::kWarning},
      {"a result nobody sets", {77, true, false, false, false, 1, 1}, false, false, 1045, false, Tone::kWarning},
  };
  for (const Case& c : cases) {
    // The row's name is attached to any failure below, as the checks themselves show only the
    // differing values.
    SCOPED_TRACE(c.name);
    const CopyEnd end = RecordingRun::Decide(c.facts);
    EXPECT_EQ(end.nextCopy, c.nextCopy);
    EXPECT_EQ(end.success, c.success);
    EXPECT_EQ(end.text, c.text);
    EXPECT_EQ(end.offerErrors, c.offerErrors);
    EXPECT_EQ(end.tone, c.tone);
  }
}

using testing::FakeWorker;
using testing::ScriptedOutput;

// Delivers when told; answers Stop as set; hands out a stand-in driver callback; records what it
// was told.
class Shower : public RecordingRunLoop, public RecordingRunHandler, public RecordingRunObserver {
 public:
  // The defaulted equality lets a test compare the whole list of reports at once, order included.
  struct Report {
    std::uint32_t blocks;
    std::uint16_t level;
    bool recovering;
    bool operator==(const Report&) const = default;
  };
  // Nothing is scheduled, so posted steps wait until the test calls DeliverPending itself. This is
  // what lets a test look at the run between Start and the first delivered step.
  void ScheduleDelivery() override {}
  // Each request is recorded before it is answered, even one that gets 0. The answers 11 and 22
  // differ so that a test can tell the callback from its context.
  long WriterCallback(std::uint32_t which) override {
    callbackAsked.push_back(which);
    return which == 0 ? 11 : which == 1 ? 22 : 0;
  }
  void WriterReport(std::uint32_t blocks, std::uint16_t level, bool recovering) override {
    reports.push_back({blocks, level, recovering});
  }
  bool KeepSkippedTracksOut() override { return true; }
  bool ConfirmStop(unsigned question) override {
    questions.push_back(question);
    return stopAnswer;
  }
  // The ends are collected in a list, so a second report of the same end would show in its size;
  // of the copies' ends only the latest is kept.
  void GenerationEnded(const GenerationEnd& end) override { ends.push_back(end); }
  void CopyEnded(const CopyEnd& end) override { last = end; }
  // Assigning a fresh Shower sets this back to true, so a test that wants a refusal must set it
  // after that reset.
  bool stopAnswer = true;
  std::vector<unsigned> questions;
  std::vector<GenerationEnd> ends;
  CopyEnd last;
  std::vector<std::uint32_t> callbackAsked;
  std::vector<Report> reports;
};

class RecordingRunTest : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    env = std::make_unique<engine::testing::ScopedEnvironment>();
  }
  // The screen setting lives outside the fixture and would carry over into the next test if it
  // were not put back. The rest undoes SetUp in reverse order.
  void TearDown() override {
    SetNobodyAtScreen(false);
    env.reset();
    HomeFixture::TearDown();
  }
  // A layout of one data track, with a generated file system of `files` files when `files` > 0.
  std::unique_ptr<engine::DiscDescriptor> layout(std::uint32_t files) {
    auto disc = std::make_unique<engine::DiscDescriptor>();
    disc->AddSession();
    auto track = std::make_unique<engine::TrackDescriptor>();
    track->SetTrackType(1);
    disc->GetFirstSession()->AddTrack(std::move(track));
    // With 0 files the session gets no file system at all, and a run over it has nothing to
    // generate.
    if (files) {
      auto fs = std::make_unique<engine::testing::FakeFileSystem>();
      fs->files = files;
      // The layout owns the file system; the bare pointer is taken before the move so that a test
      // can change the file count during a run. It is good only while that layout lives, and a
      // call with 0 files leaves it as it was.
      fileSystem = fs.get();
      disc->GetFirstSession()->SetFileSystem(std::move(fs));
    }
    return disc;
  }
  std::unique_ptr<engine::testing::ScopedEnvironment> env;
  engine::testing::FakeFileSystem* fileSystem = nullptr;
  Shower shower;
  FakeWorker::Shared worker;
  // It works on the state in `worker`, which must therefore be declared first. Tests set `running`
  // and `state` there and read the recorded calls back from it.
  FakeWorker control{worker};
};

// Only state 0 starts the output; the other states abort the copy, some with a message and some,
// such as 1 and 3, with message 0. The skipped files are the difference in the count: 7 before and
// 5 after gives 2.
TEST_F(RecordingRunTest, TheGenerationsEndStartsTheOutputOrAbortsTheCopyWithItsMessage) {
  struct Case {
    std::uint32_t state, filesAfter;
    bool started;
    unsigned message;
    std::uint32_t filesSkipped;
  };
  const Case cases[] = {
      {0, 7, true, 0, 0},      {0, 5, true, 0, 2},     {1, 7, false, 0, 0},    {2, 7, false, 1246, 0},
      {4, 7, false, 1248, 0},  {5, 7, false, 1248, 0}, {6, 7, false, 1253, 0}, {9, 7, false, 1305, 0},
      {10, 7, false, 1254, 0}, {3, 7, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state << ", files " << c.filesAfter);
    auto disc = layout(7);
    // Without a mark set beforehand, the check that a successful generation clears it could not
    // fail.
    SetWrittenMark(*disc->GetFirstSession()->GetTrack(0), true);  // left from an earlier run
    ScriptedOutput out(disc.get());
    // Both are reset in place, not replaced, because the run is given references to `shower` and
    // `control` reads this same `worker`.
    worker = {};
    shower = {};
    RecordingRun run(out, 1, shower, shower, shower, &control);
    run.Start();
    // The worker is set going by Start itself, before any step has been delivered.
    EXPECT_EQ(worker.calls, std::vector<std::string>{"Continue"});
    EXPECT_EQ(run.phase(), RunPhase::kGenerating);
    run.DeliverPending();
    EXPECT_EQ(out.steps, (std::vector<std::string>{"ShowModeLabels", "BeginPass"}));
    EXPECT_FALSE(run.PollGeneration()) << "the worker still runs";
    // The outcome has to be complete before the next poll, which is the one that reads the state
    // and the file count and reports the end.
    worker.running = false;
    worker.state = c.state;
    fileSystem->files = c.filesAfter;
    EXPECT_TRUE(run.PollGeneration());
    EXPECT_FALSE(run.PollGeneration()) << "it ends once";
    ASSERT_EQ(shower.ends.size(), 1u);
    EXPECT_EQ(shower.ends[0].succeeded, c.started);
    EXPECT_EQ(shower.ends[0].message, c.message);
    // Compared both ways: the step must be the last one on success and must not be on any failure.
    EXPECT_EQ(out.steps.back() == "StartAfterGeneration", c.started);
    EXPECT_EQ(run.counts().filesSkipped, c.filesSkipped);
    if (c.started) {
      ASSERT_EQ(disc->GetFirstSession()->GetTrackCount(), 1);
      EXPECT_FALSE(HasWrittenMark(*disc->GetFirstSession()->GetTrack(0)))
          << "the marks are cleared once the tracks are generated";
    } else {
      // The abort is set on the output at once, but the copy's verdict arrives only with the next
      // delivery. Its text is 1107 whatever message the generation ended with, as that message
      // goes out separately in the GenerationEnd.
      EXPECT_EQ(out.result, kOutputAborted);
      run.DeliverPending();
      EXPECT_EQ(shower.last.text, 1107u);
      EXPECT_TRUE(run.finished());
    }
  }
}

// A running generation is paused while the question is asked and resumed whatever the answer, and
// only then told to stop. Question 1160 appears only when a track is being prepared and can be
// left out; otherwise it is 1198. With nobody at the screen no question is asked and Stop goes
// ahead, even though the scripted answer is no.
TEST_F(RecordingRunTest, StopAsksByWhatRunsAndHoldsUntilTheTrackEnds) {
  struct Case {
    const char* name;
    bool generating;
    bool preparing;
    int canDrop;
    bool answer;
    bool nobodyAtScreen;
    std::vector<unsigned> questions;
    bool stops;
    std::vector<std::string> workerCalls;
  };
  const Case cases[] = {
      {"generating, declined", true, false, 0, false, false, {1198}, false, {"Continue", "Pause", "Resume"}},
      {"generating, stopped", true, false, 0, true, false, {1198}, true, {"Continue", "Pause", "Resume", "StopThread"}},
      {"preparing a track that can be left out", false, true, 1, true, false, {1160}, true, {}},
      {"preparing a track that cannot", false, true, 0, true, false, {1198}, true, {}},
      {"between tracks", false, false, 1, true, false, {1198}, true, {}},
      {"nobody at the screen", true, false, 0, false, true, {}, true, {"Continue", "Pause", "Resume", "StopThread"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetNobodyAtScreen(c.nobodyAtScreen);
    // The file system decides which phase the run is in: 3 files put it into generation, none
    // takes it straight past.
    auto disc = layout(c.generating ? 3 : 0);
    ScriptedOutput out(disc.get());
    out.canDrop = c.canDrop;
    out.currentTrack = disc->GetFirstSession()->GetTrack(0);
    worker = {};
    shower = {};
    shower.stopAnswer = c.answer;
    RecordingRun run(out, 1, shower, shower, shower, &control);
    run.Start();
    run.DeliverPending();
    // Entered after the delivery, so that the run's opening steps are over and the state is the
    // one Stop finds.
    if (c.preparing) out.EnterState(WriterState::kTrackCheck);
    EXPECT_EQ(run.Stop(), c.stops);
    EXPECT_EQ(shower.questions, c.questions);
    EXPECT_EQ(worker.calls, c.workerCalls);
    EXPECT_EQ(run.stopRequested(), c.stops);
    // An accepted stop is held as a request and passed on as 1 when a progress message asks for
    // it; a declined one leaves the answer at 0.
    EXPECT_EQ(run.StopAnswer(engine::ProgressMessage::kProgress), c.stops ? 1 : 0);
    EXPECT_EQ(run.StopAnswer(engine::ProgressMessage::kEnableStop), 0) << "not a sender that stops";
    out.Post(RunStep::kTrackDone);
    run.DeliverPending();
    EXPECT_FALSE(run.stopRequested()) << "the track's end clears the request";
    EXPECT_EQ(run.StopAnswer(engine::ProgressMessage::kProgress), 0);
  }
}

// The driver's progress callback is its loop's to hand out (unless the profile turns it off); what
// the driver reports comes back as the current track's blocks, none beyond the track.
TEST_F(RecordingRunTest, TheDriversCallbackIsTheLoopsAndItsReportsBecomeTheTracksBlocks) {
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off ? "progress disabled" : "progress shown");
    // Set before the run is built, so that the run sees the value whenever it reads the profile.
    env->profile.values["advanced/disableProgress"] = off ? 1 : 0;
    auto disc = layout(0);
    ScriptedOutput out(disc.get());
    shower = {};
    RecordingRun run(out, 1, shower, shower, shower, &control);
    run.Start();
    run.DeliverPending();
    const auto ask = [&](std::vector<std::uint32_t> values) {
      return out.progressWindow->Send(engine::ProgressMessage::kWriterCallback, values);
    };
    EXPECT_EQ(ask({0}), off ? 0 : 11);
    EXPECT_EQ(ask({}), off ? 0 : 11) << "an empty request asks for the callback";
    EXPECT_EQ(ask({1}), 22) << "the context is handed out all the same";
    EXPECT_EQ(ask({2}), 0);
    // With progress off, requests for the callback are answered 0 without reaching the loop, so
    // only 1 and 2 are recorded. Otherwise {0} and the empty request both arrive as 0.
    const std::vector<std::uint32_t> asked =
        off ? std::vector<std::uint32_t>{1, 2} : std::vector<std::uint32_t>{0, 0, 1, 2};
    EXPECT_EQ(shower.callbackAsked, asked);
  }
  auto disc = layout(0);
  engine::TrackDescriptor* track = disc->GetFirstSession()->GetTrack(0);
  // The block size turns the driver's byte positions into blocks in the reports below.
  track->SetBlockSize(2048);
  ScriptedOutput out(disc.get());
  shower = {};
  RecordingRun run(out, 1, shower, shower, shower, &control);
  run.Start();
  run.DeliverPending();
  out.currentTrack = track;
  out.EnterState(WriterState::kTrackCheck);
  // The track's length is given in bytes, here 300 blocks, and is the limit the reports are held
  // against.
  run.SetTrackUnits(300 * 2048);
  // 20480 bytes over 2048 make 10 blocks. The second report has its first flag off, so its
  // position counts as 0, and the third, at 301 blocks, lies beyond the track and also becomes 0,
  // not 300. The level and the recovering flag pass through in all three.
  run.WriterReported({true, 20480, 73, false});
  run.WriterReported({false, 20480, 40, true});
  run.WriterReported({true, 301 * 2048, 90, false});
  EXPECT_EQ(shower.reports, (std::vector<Shower::Report>{{10, 73, false}, {0, 40, true}, {0, 90, false}}));
}

}  // namespace
}  // namespace recording
