// The recording progress dialog driven offscreen by a scripted output, made with its run and
// pump as the program makes them (RecordingProgress): the writer states, the copies, the results,
// the counters and the pie, the generation timer, the driver's progress callback and the Stop
// button. PNGs go to build/screenshots.
#include "apps/discforge/recording_ui/progress_dlg.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "apps/discforge/recording_ui/progress_runner.h"
#include "model/engine/audio_resource.h"
#include "model/engine/audio_services.h"
#include "model/engine/tests/engine_test_support.h"
#include "model/recording/program_log.h"
#include "model/recording/recorder_output.h"
#include "platform/core/handle_table.h"
#include "progress_fixture.h"
#include "ui/core/message_box.h"
#include "ui/core/testing/ui_testing.h"

namespace recording::ui {
namespace {

using namespace testing;

// Each test builds a ScriptedOutput over a made disc, wraps it in a RecordingProgress and runs the
// dialog through runModal, whose callback plays the recorder. EnterState shows its effect at once,
// while a step given to Post is followed by drain() before anything is expected of it. The tests
// share the log, the scripted message boxes and the beep recorder as members, so those looping
// over several dialogs clear what the previous one left.
class ProgressDialog : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    // Made after HomeFixture::SetUp and reset before HomeFixture::TearDown, so the environment
    // lives inside the lifetime of the test's home.
    env = std::make_unique<engine::testing::ScopedEnvironment>();
    // The program's disc-creation log, into a file of this test.
    GetDiscCreationLog().Load();
    GetDiscCreationLog().SetFileName((logDir / "creation.log").string());
    GetDiscCreationLog().Enable(true);
  }
  // Undoes SetUp in reverse. The log is reached through a global accessor and outlives the test,
  // so it is switched off and loses its file name before logDir is removed with the members.
  void TearDown() override {
    GetDiscCreationLog().Enable(false);
    GetDiscCreationLog().SetFileName("");
    env.reset();
    HomeFixture::TearDown();
  }

  // The run made over `out` with the dialog; the tests stand in for the output's timers and units.
  static RecordingRun& run(ScriptedOutput& out) { return dynamic_cast<RecordingRun&>(*out.run); }
  // One track through the writer states, written (or not), and its end.
  void passTrack(CDiscProgressDlg&, ScriptedOutput& out, engine::TrackDescriptor* track, bool written) {
    // Set before the first state, because the states that follow concern this track.
    out.currentTrack = track;
    for (WriterState s :
         {WriterState::kTrackCheck, WriterState::kTrackWrite, WriterState::kTrackPrepare, WriterState::kTrackWriting})
      out.EnterState(s);
    // The mark has to be in place before kTrackDone is handled: from it the end of the track is
    // counted as written or as skipped.
    SetWrittenMark(*track, written);
    for (WriterState s : {WriterState::kTrackWritten, WriterState::kTrackReleased, WriterState::kTrackEntered})
      out.EnterState(s);
    // The three closing states come before the posted kTrackDone. Percentage and counters are up
    // to date once drain() returns, so callers can check them straight away.
    out.Post(RunStep::kTrackDone);
    drain();
  }
  // The run's end with the output's result, then OK.
  void finish(CDiscProgressDlg& dlg, ScriptedOutput& out, std::uint32_t result = kOutputOk) {
    // The result is stored before kComplete is posted, since handling that step turns it into the
    // final text. This overwrites any result set earlier in the test. OK closes the dialog only
    // when no further copy is running; otherwise runModal would not return.
    out.result = result;
    out.Post(RunStep::kComplete);
    drain();
    dlg.OnOK();
  }
  static engine::TrackDescriptor* track(engine::DiscDescriptor& disc, int session, int index) {
    return disc.GetSession(session)->GetTrack(index);
  }

  // Held by pointer so that SetUp and TearDown decide when it begins and ends, not the
  // construction of the fixture. Tests reach the profile through it.
  std::unique_ptr<engine::testing::ScopedEnvironment> env;
  // Reads the raw bytes of the file, so a comparison covers the trailing newline and whatever
  // earlier cases logged unless the log was reset.
  std::string logText() const {
    const auto bytes = platform::testing::readFile(logDir / "creation.log");
    return std::string(bytes.begin(), bytes.end());
  }
  platform::testing::TempDir logDir;
  ::ui::ScriptedMessageBoxes boxes;
  // Collects beeps over the whole test, not per dialog. back() is the latest one and is valid only
  // once something has beeped.
  BeepRecorder beeps;
};

// Two tracks of 600 and 900 blocks, written twice. The same loop body runs for both copies, so
// everything expected in it also proves that the second copy starts from a fresh state.
TEST_F(ProgressDialog, TwoCopiesThroughEveryWriterStateLeaveTheTextsOfEachStep) {
  auto disc = makeDisc({{{600}, {900}}});
  ScriptedOutput out(disc.get());
  RecordingProgress progress(out, QStringLiteral("Creating disc from layout - test"), 2);
  CDiscProgressDlg& dlg = progress.dialog();
  const int result = runModal(dlg, [&] {
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Creating disc from layout - test"));
    EXPECT_EQ(dlg.percentText(), QStringLiteral("0% Done"));
    // Row 0 of the table counts tracks and row 1 files; the columns are total, written and
    // skipped. A count of zero is shown as a dash.
    EXPECT_EQ(dlg.cellText(0, 0), QStringLiteral("2"));
    EXPECT_EQ(dlg.cellText(0, 1), QStringLiteral("-"));
    // The texts above are those of the freshly opened dialog. Draining lets the queued start of
    // the run happen, which begins the first pass.
    drain();
    EXPECT_TRUE(out.did("BeginPass")) << "no file system: the first copy starts at once";
    EXPECT_EQ(dlg.copyText(), QStringLiteral("[Copy 1 of 2]"));
    for (int copy = 0; copy < 2; ++copy) {
      out.EnterState(WriterState::kPassStart);
      out.EnterState(WriterState::kSessionCheck);
      out.EnterState(WriterState::kSessionStart);
      out.currentTrack = track(*disc, 0, 0);
      out.EnterState(WriterState::kTrackCheck);
      EXPECT_EQ(dlg.mode(), CDiscProgressDlg::kPreparing);
      out.EnterState(WriterState::kTrackPrepare);
      EXPECT_FALSE(dlg.hintLabel()->isHidden());
      out.EnterState(WriterState::kTrackWriting);
      EXPECT_EQ(dlg.mode(), CDiscProgressDlg::kWriting);
      EXPECT_TRUE(dlg.hintLabel()->isHidden());
      EXPECT_EQ(dlg.statusText(), QStringLiteral("Preparing to write the track..."));
      // In the second copy the scripted device still holds a level of 84, yet 0% is expected:
      // entering kTrackWriting resets the display, and a level appears with the next timer tick.
      EXPECT_EQ(dlg.bufferText(), QStringLiteral("0%"));
      EXPECT_TRUE(dlg.bufferLabel()->isEnabled());
      if (copy == 0) {
        // 300 blocks of 2352 bytes out of a track of 600, hence block 300 of 600 and a bar at 50.
        out.device.bytes = 300 * 2352;
        out.device.bufferLevel = 84;
        // No real timer is waited for. Firing it by hand makes the run read the device's byte
        // count and buffer level at a known moment.
        run(out).TimerFired(kWritingTimerId);
        EXPECT_EQ(dlg.statusText(), QStringLiteral("Writing block 300 of 600 to the disc"));
        EXPECT_EQ(dlg.progressValue(), 50);
        EXPECT_EQ(dlg.bufferLabel()->text(), QStringLiteral("84%"));
        ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "progress_dialog_writing");
      }
      SetWrittenMark(*out.currentTrack, true);
      out.EnterState(WriterState::kTrackWritten);
      out.EnterState(WriterState::kTrackReleased);
      EXPECT_EQ(dlg.mode(), CDiscProgressDlg::kIdle);
      // Outside writing the label falls back to its caption and is disabled, so no stale
      // percentage stays on view.
      EXPECT_EQ(dlg.bufferText(), QStringLiteral("Buffer level"));
      EXPECT_FALSE(dlg.bufferLabel()->isEnabled());
      out.EnterState(WriterState::kTrackEntered);
      out.Post(RunStep::kTrackDone);
      drain();
      // 600 of 1500 blocks are done, which is 40%. The share follows track lengths; by number of
      // tracks it would be 50%.
      EXPECT_EQ(dlg.percentText(), QStringLiteral("40% Done"));
      EXPECT_EQ(dlg.cellText(0, 1), QStringLiteral("1"));
      passTrack(dlg, out, track(*disc, 0, 1), true);
      EXPECT_EQ(dlg.percentText(), QStringLiteral("100% Done"));
      out.EnterState(WriterState::kFixating);
      EXPECT_EQ(dlg.mode(), CDiscProgressDlg::kFixating);
      EXPECT_EQ(dlg.statusText(), QStringLiteral("Writing table of contents (TOC) ..."));
      // The id of the writing timer also serves fixation. With the writer in kFixating, a tick
      // goes to the output's fixation handling instead of updating the block count.
      run(out).TimerFired(kWritingTimerId);
      EXPECT_TRUE(out.did("FixationTimerTick 406"));
      out.Post(RunStep::kFixationDone);
      drain();
      EXPECT_EQ(dlg.progressValue(), 100);
      for (WriterState s : {WriterState::kSessionEnd, WriterState::kSessionEnding, WriterState::kCopyEnding})
        out.EnterState(s);
      // Ends this copy. For the first one the same drain also starts the second, which is why the
      // checks below already see its counter, its reset table and its second BeginPass.
      out.Post(RunStep::kComplete);
      drain();
      if (copy == 0) {
        EXPECT_EQ(dlg.statusText(), QStringLiteral("Copy #1 completed successfully. "));
        EXPECT_EQ(dlg.copyText(), QStringLiteral("[Copy 2 of 2]"));
        EXPECT_EQ(dlg.cellText(0, 1), QStringLiteral("-")) << "the counters restart";
        EXPECT_EQ(dlg.percentText(), QStringLiteral("0% Done"));
        EXPECT_EQ(dlg.pie()->slicesDone, 0);
        // BeginCopy is called for a copy after the first, so it stands at 1 while BeginPass,
        // called for both, stands at 2.
        EXPECT_EQ(out.count("BeginCopy"), 1);
        EXPECT_EQ(out.count("BeginPass"), 2);
        EXPECT_FALSE(dlg.okButton()->isEnabled());
        dlg.OnOK();
        EXPECT_TRUE(dlg.isVisible()) << "OK does nothing while a copy runs";
      }
    }
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Completed without errors"));
    EXPECT_TRUE(dlg.succeeded());
    EXPECT_TRUE(dlg.okButton()->isEnabled());
    EXPECT_TRUE(dlg.okButton()->isDefault());
    // An assertion rather than an expectation, because back() on an empty vector is undefined.
    ASSERT_FALSE(beeps.beeps.empty());
    EXPECT_EQ(beeps.beeps.back(), ::ui::MB_OK);
    ::ui::testing::saveScreenshot(::ui::testing::grabImage(&dlg), "progress_dialog_completed");
    dlg.OnOK();
  });
  EXPECT_EQ(result, ::ui::IDOK);
  // Both copies are closed, and two tracks in each of two copies give four track ends.
  EXPECT_EQ(out.count("EndCopy"), 2);
  EXPECT_EQ(out.count("TrackEnded"), 4);
}

// Runs one dialog per result code, with two copies requested so that it also shows a failure
// ending the whole run and not just the current copy.
TEST_F(ProgressDialog, EachResultEndsTheCopyWithItsTextAndBeep) {
  struct Case {
    std::uint32_t result;
    int image;
    const char* text;
    unsigned beep;
  };
  // Results 4 and 5, the aborts, beep with the information sound and the others with the
  // exclamation. Result 5 appears twice because its text depends on whether the output is an image
  // or a disc.
  const Case cases[] = {
      {1, 0, "Output device is invalid or unusable", ::ui::MB_ICONEXCLAMATION},
      {2, 0, "Unable to build source file list", ::ui::MB_ICONEXCLAMATION},
      {3, 0, "Errors reported by output device", ::ui::MB_ICONEXCLAMATION},
      {4, 0, "Aborted by user", ::ui::MB_ICONINFORMATION},
      {5, 0, "Disc creation aborted", ::ui::MB_ICONINFORMATION},
      {5, 1, "Image creation aborted.", ::ui::MB_ICONINFORMATION},
      {6, 0, "Unknown or unexpected error occurred.", ::ui::MB_ICONEXCLAMATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto disc = makeDisc({{{600}}});
    ScriptedOutput out(disc.get());
    out.image = c.image;
    RecordingProgress progress(out, QStringLiteral("t"), 2);
    CDiscProgressDlg& dlg = progress.dialog();
    runModal(dlg, [&] {
      drain();
      // The failure is reported before any track has passed, so text, beep and buttons depend on
      // the result alone.
      out.result = c.result;
      out.Post(RunStep::kComplete);
      drain();
      EXPECT_EQ(dlg.statusText(), QString::fromUtf8(c.text));
      EXPECT_FALSE(dlg.succeeded());
      EXPECT_FALSE(dlg.busy());
      EXPECT_TRUE(dlg.okButton()->isEnabled());
      EXPECT_TRUE(dlg.okButton()->isDefault());
      EXPECT_FALSE(dlg.stopButton()->isEnabled());
      EXPECT_EQ(beeps.beeps.back(), c.beep);
      EXPECT_FALSE(out.did("BeginCopy")) << "a failed copy makes no next one";
      dlg.OnOK();
    });
    // The recorder is shared by all cases. Clearing it keeps a beep of one case from satisfying
    // the check of the next.
    beeps.beeps.clear();
  }
}

// A skipped track counts as dealt with, so a partly written disc still reaches 100%. Skipping
// every track is the exception that leaves 0%.
TEST_F(ProgressDialog, PercentageAfterTheLastTrackIsZeroOnlyWhenEveryTrackWasSkipped) {
  struct Case {
    std::vector<bool> written;
    const char* percent;
    const char* skippedCell;
  };
  // In the last case the first track is skipped and the second written: the percentage is 100, the
  // skipped column shows 1 and the pie slices have kinds 1 and 0.
  const Case cases[] = {
      {{false, false}, "0% Done", "2"}, {{true}, "100% Done", "-"}, {{false, true}, "100% Done", "1"}};
  for (const Case& c : cases) {
    // One track of 500 blocks for each flag, all in a single session, so that index i of the
    // flags, the tracks and the slices is the same track.
    std::vector<TrackSpec> specs(c.written.size(), TrackSpec{500});
    auto disc = makeDisc({specs});
    ScriptedOutput out(disc.get());
    RecordingProgress progress(out, QStringLiteral("t"), 1);
    CDiscProgressDlg& dlg = progress.dialog();
    runModal(dlg, [&] {
      drain();
      for (std::size_t i = 0; i < c.written.size(); ++i) passTrack(dlg, out, track(*disc, 0, int(i)), c.written[i]);
      EXPECT_EQ(dlg.percentText(), QString::fromUtf8(c.percent));
      EXPECT_EQ(dlg.cellText(0, 2), QString::fromUtf8(c.skippedCell));
      for (std::size_t i = 0; i < c.written.size(); ++i) EXPECT_EQ(dlg.pie()->slices[i].kind, c.written[i] ? 0u : 1u);
      finish(dlg, out);
    });
  }
}

// A skipped file is counted when its message arrives, and the end of its track must not count it
// again. With five files and one skipped, a written track gives 4 written and 1 skipped; a skipped
// track gives 5 skipped, not 6.
TEST_F(ProgressDialog, AFileSkippedInsideADataTrackIsCountedOnce) {
  for (bool written : {true, false}) {
    SCOPED_TRACE(written);
    auto disc = makeDisc({{{2000, false, 5}}});
    ScriptedOutput out(disc.get());
    RecordingProgress progress(out, QStringLiteral("t"), 1);
    CDiscProgressDlg& dlg = progress.dialog();
    runModal(dlg, [&] {
      drain();
      // The steps of passTrack are spelled out here because the message has to arrive while the
      // track is being prepared, before its end.
      out.currentTrack = track(*disc, 0, 0);
      out.EnterState(WriterState::kTrackCheck);
      out.EnterState(WriterState::kTrackPrepare);
      // The message carries no data; the count goes up by one for each such message, visible
      // before any drain.
      out.progressWindow->Send(engine::ProgressMessage::kFileSkipped, {});
      EXPECT_EQ(dlg.cellText(1, 2), QStringLiteral("1"));
      SetWrittenMark(*out.currentTrack, written);
      out.Post(RunStep::kTrackDone);
      drain();
      EXPECT_EQ(dlg.cellText(1, 1), written ? QStringLiteral("4") : QStringLiteral("-"));
      EXPECT_EQ(dlg.cellText(1, 2), written ? QStringLiteral("1") : QStringLiteral("5"));
      finish(dlg, out);
    });
  }
}

// A run that ends without a failure says "Completed without errors" only when every file and
// every track reached the disc; a file or track left out says that not all of it was written,
// whether or not the output noticed.
TEST_F(ProgressDialog, ARunThatLeftDataOutNeverEndsWithoutErrors) {
  // allData is what the output itself answers, while the two flags are losses the dialog has to
  // notice. The last two cases keep allData at 1 to show that the output's word alone is not
  // enough.
  struct Case {
    const char* name;
    int allData;
    bool fileSkipped, trackWritten;
    const char* text;
  };
  const Case cases[] = {
      {"everything written", 1, false, true, "Completed without errors"},
      {"the output missed data", 0, false, true, "Disc write completed. Not all of the data could be written."},
      {"a file skipped", 1, true, true, "Disc write completed. Not all of the data could be written."},
      {"a track skipped", 1, false, false, "Disc write completed. Not all of the data could be written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto disc = makeDisc({{{2000, false, 5}, {600}}});
    ScriptedOutput out(disc.get());
    out.allData = c.allData;
    RecordingProgress progress(out, QStringLiteral("t"), 1);
    CDiscProgressDlg& dlg = progress.dialog();
    runModal(dlg, [&] {
      drain();
      // passTrack would set the current track too, but too late for the skipped file, which is
      // sent before it is called.
      out.currentTrack = track(*disc, 0, 0);
      if (c.fileSkipped) out.progressWindow->Send(engine::ProgressMessage::kFileSkipped, {});
      passTrack(dlg, out, track(*disc, 0, 0), true);
      passTrack(dlg, out, track(*disc, 0, 1), c.trackWritten);
      out.Post(RunStep::kComplete);
      drain();
      EXPECT_EQ(dlg.statusText(), QString::fromUtf8(c.text));
      // Missing data changes the text but not the outcome: the run still counts as succeeded in
      // all four cases.
      EXPECT_TRUE(dlg.succeeded());
      dlg.OnOK();
    });
  }
}

// Four seconds are 300 blocks at the CD rate of 75 a second, so the tracks of 200 and 225 blocks
// are both too short. The message differs between a data track, which aborts the disc, and an
// audio track, which is named and left out.
TEST_F(ProgressDialog, AShortTrackIsReportedAndLogged) {
  struct Case {
    TrackSpec track;
    unsigned id;
    const char* text;
  };
  const Case cases[] = {
      {{200, false, 0},
       1399,
       "The current data track cannot be written to the disc as it is less than 4 seconds long. Disc creation will be "
       "aborted. "},
      {{225, true, 0, "Intro"},
       1164,
       "The track named \"Intro\" cannot be written to CD because it is less than 4 seconds long.   All remaining "
       "tracks will still be written."},
  };
  for (const Case& c : cases) {
    auto disc = makeDisc({{c.track}});
    ScriptedOutput out(disc.get());
    RecordingProgress progress(out, QStringLiteral("t"), 1);
    CDiscProgressDlg& dlg = progress.dialog();
    boxes.clear();
    // The log is compared as a whole below, so the text of the previous case must be gone.
    GetDiscCreationLog().Reset();
    runModal(dlg, [&] {
      drain();
      out.EnterState(WriterState::kTrackTooShort);
      // The writer state alone is not enough: without a current track there is nothing to name,
      // and no box appears.
      EXPECT_TRUE(boxes.shown().empty()) << "no current track: nothing";
      out.currentTrack = track(*disc, 0, 0);
      out.EnterState(WriterState::kTrackTooShort);
      // Exactly one box is required before its fields are read by index. It also shows that the
      // earlier state, without a track, added none.
      ASSERT_EQ(boxes.shown().size(), 1u);
      EXPECT_EQ(boxes.shown()[0].stringId, c.id);
      EXPECT_EQ(boxes.shown()[0].text, QString::fromUtf8(c.text));
      EXPECT_EQ(boxes.shown()[0].flags, ::ui::MB_OK | ::ui::MB_ICONINFORMATION);
      // The log receives the same sentence as the message box, followed by a newline.
      EXPECT_EQ(logText(), std::string(c.text) + "\n");
      finish(dlg, out, kOutputAborted);
    });
  }
}

// Adds runs that must generate a file system before writing. The FakeWorker given to the dialog
// works on the shared record below, so a test sets the worker's progress, text, running flag and
// end state there and reads back the calls made to it.
class GenerationDialog : public ProgressDialog {
 protected:
  // A layout whose first session holds a file system of `files` files.
  std::unique_ptr<engine::DiscDescriptor> fileSystemDisc(std::uint32_t files) {
    // A data track of 1000 blocks with the files and a second track of 600, which makes 1600
    // blocks in total.
    auto disc = makeDisc({{{1000, false, files}, {600}}});
    auto fs = std::make_unique<engine::testing::FakeFileSystem>();
    fs->files = files;
    // The session takes ownership. A test that wants to change the file system later gets it back
    // through the session, and the reference is good as long as the disc lives.
    disc->GetFirstSession()->SetFileSystem(std::move(fs));
    return disc;
  }
  // Declared in the fixture so that it outlives the dialogs using it. Tests with several cases
  // assign an empty record before each new dialog, since the last one left its state and calls
  // behind.
  FakeWorker::Shared worker;
};

// The worker is polled: each firing of the generation timer either shows its progress or, once it
// no longer runs, acts on its end state. Ending with 0 lets the writing start.
TEST_F(GenerationDialog, TheCopyStartsOnlyAfterTheTimerSeesTheWorkerEndWithZero) {
  auto disc = fileSystemDisc(7);
  ScriptedOutput out(disc.get());
  RecordingProgress progress(out, QStringLiteral("t"), 1, nullptr, std::make_unique<FakeWorker>(worker));
  CDiscProgressDlg& dlg = progress.dialog();
  runModal(dlg, [&] {
    EXPECT_EQ(dlg.mode(), CDiscProgressDlg::kGenerating);
    EXPECT_TRUE(dlg.stopButton()->isEnabled());
    // Opening the dialog is enough to set the timer and let the worker continue, before any event
    // has been drained.
    EXPECT_TRUE(run(out).HasTimer(kGenerationTimerId));
    EXPECT_EQ(worker.calls, std::vector<std::string>{"Continue"});
    drain();
    EXPECT_TRUE(out.did("BeginPass"));
    // The values are first, last and current: 50 of a range from 0 to 200 gives 25.
    worker.progress = {0, 200, 50};
    worker.text = "Generating file system";
    run(out).TimerFired(kGenerationTimerId);
    EXPECT_EQ(dlg.progressValue(), 25);
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Generating file system"));
    EXPECT_FALSE(out.did("StartAfterGeneration")) << "nothing starts while the worker runs";
    // Both are needed for the start: the worker no longer running, and the state 0 it ended with.
    worker.running = false;
    worker.state = 0;
    run(out).TimerFired(kGenerationTimerId);
    EXPECT_EQ(out.count("StartAfterGeneration"), 1);
    // The timer is gone after the end was seen, so the start cannot be triggered a second time by
    // another tick.
    EXPECT_FALSE(run(out).HasTimer(kGenerationTimerId));
    EXPECT_FALSE(dlg.stopButton()->isEnabled());
    EXPECT_EQ(worker.calls.back(), "ResetReady");
    EXPECT_EQ(dlg.totalBlocks(), 1600u) << "the layout is counted once generated";
    EXPECT_EQ(dlg.cellText(1, 0), QStringLiteral("7"));
    // The current value counts finished files from zero and the text names the one in work, so 2
    // of 7 reads as file 3 of 7.
    out.progressWindow->Send(engine::ProgressMessage::kProgress, std::array<std::uint32_t, 3>{0, 7, 2});
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Reading file 3 of 7"));
    finish(dlg, out);
  });
}

// Files whose sources had gone are taken out of the layout by the generation: the table counts
// them as skipped beside the files the layout held, and the run says not all data was written.
TEST_F(GenerationDialog, FilesTheGenerationLeftOutAreSkippedAndTheRunSaysSo) {
  auto disc = fileSystemDisc(7);
  auto& fs = static_cast<engine::testing::FakeFileSystem&>(*disc->GetFirstSession()->GetFileSystem());
  ScriptedOutput out(disc.get());
  RecordingProgress progress(out, QStringLiteral("t"), 1, nullptr, std::make_unique<FakeWorker>(worker));
  CDiscProgressDlg& dlg = progress.dialog();
  runModal(dlg, [&] {
    drain();
    // Changed while the dialog is open, after it has taken in the seven files. The difference of 7
    // and 5 is what shows up as 2 skipped, while the total stays at 7.
    fs.files = 5;
    worker.running = false;
    worker.state = 0;
    run(out).TimerFired(kGenerationTimerId);
    EXPECT_EQ(dlg.cellText(1, 0), QStringLiteral("7"));
    EXPECT_EQ(dlg.cellText(1, 2), QStringLiteral("2"));
    // Both tracks are written and no file is reported as skipped, so the closing text can come
    // only from the files lost in generation.
    passTrack(dlg, out, track(*disc, 0, 0), true);
    passTrack(dlg, out, track(*disc, 0, 1), true);
    out.Post(RunStep::kComplete);
    drain();
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Disc write completed. Not all of the data could be written."));
    dlg.OnOK();
  });
}

// Each nonzero end state stops the run before writing. States 4 and 5 share a message, and state 3
// shows none but aborts all the same.
TEST_F(GenerationDialog, AFailedGenerationShowsItsMessageAndAbortsTheRun) {
  const std::pair<std::uint32_t, unsigned> cases[] = {{2, 1246}, {4, 1248},  {5, 1248}, {6, 1253},
                                                      {9, 1305}, {10, 1254}, {3, 0}};
  for (auto [state, message] : cases) {
    SCOPED_TRACE(state);
    auto disc = fileSystemDisc(3);
    ScriptedOutput out(disc.get());
    worker = {};
    RecordingProgress progress(out, QStringLiteral("t"), 1, nullptr, std::make_unique<FakeWorker>(worker));
    CDiscProgressDlg& dlg = progress.dialog();
    boxes.clear();
    // Structured bindings cannot be captured portably before C++20, hence the copies made by name
    // in the capture list.
    runModal(dlg, [&, state = state, message = message] {
      drain();
      worker.running = false;
      worker.state = state;
      run(out).TimerFired(kGenerationTimerId);
      EXPECT_EQ(boxes.shownIds(), message ? std::vector<unsigned>{message} : std::vector<unsigned>{});
      // The aborted result is set within the timer call itself, while the copy is ended only in
      // the drain that follows.
      EXPECT_EQ(out.result, kOutputAborted);
      EXPECT_FALSE(out.did("StartAfterGeneration"));
      drain();
      EXPECT_TRUE(out.did("EndCopy"));
      EXPECT_EQ(dlg.statusText(), QStringLiteral("Disc creation aborted"));
      dlg.OnOK();
    });
  }
}

// The worker must not go on while the question is open. No lets it continue and the run proceeds;
// Yes stops it, and the next timer tick must not start the writing.
TEST_F(GenerationDialog, StopDuringGenerationPausesTheWorkerWhileItAsks) {
  for (int answer : {::ui::IDNO, ::ui::IDYES}) {
    auto disc = fileSystemDisc(3);
    ScriptedOutput out(disc.get());
    worker = {};
    RecordingProgress progress(out, QStringLiteral("t"), 1, nullptr, std::make_unique<FakeWorker>(worker));
    CDiscProgressDlg& dlg = progress.dialog();
    boxes.clear();
    runModal(dlg, [&] {
      drain();
      // Removes the Continue from the opening of the dialog, so that the lists below hold just
      // what Stop caused.
      worker.calls.clear();
      // The answer is queued first because OnCancel asks and evaluates it before returning.
      boxes.answer(answer);
      dlg.OnCancel();
      EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{1198});
      if (answer == ::ui::IDNO) {
        EXPECT_EQ(worker.calls, (std::vector<std::string>{"Pause", "Resume"}));
        EXPECT_FALSE(dlg.cancelRequested());
        worker.running = false;
        worker.state = 0;
      } else {
        // Resume comes before StopThread, so the worker is not left paused when it is told to
        // stop.
        EXPECT_EQ(worker.calls, (std::vector<std::string>{"Pause", "Resume", "StopThread"}));
        EXPECT_TRUE(dlg.cancelRequested());
        EXPECT_FALSE(dlg.stopButton()->isEnabled());
      }
      run(out).TimerFired(kGenerationTimerId);
      EXPECT_EQ(out.did("StartAfterGeneration"), answer == ::ui::IDNO);
      finish(dlg, out);
    });
  }
}

// Question 1160 appears only if the output can drop the track and the track is still being
// prepared; otherwise it is 1198. After a Yes, the messages sent by the output are answered with
// 1, which is how the request reaches it.
TEST_F(ProgressDialog, StopAsksByWhatRunsAndTheRequestHoldsUntilTheNextTrackEnds) {
  struct Case {
    int canDrop;
    bool preparing;
    unsigned question;
  };
  for (const Case c : {Case{1, true, 1160}, Case{0, true, 1198}, Case{1, false, 1198}}) {
    auto disc = makeDisc({{{600}, {600}}});
    ScriptedOutput out(disc.get());
    out.canDrop = c.canDrop;
    RecordingProgress progress(out, QStringLiteral("t"), 1);
    CDiscProgressDlg& dlg = progress.dialog();
    boxes.clear();
    runModal(dlg, [&] {
      drain();
      out.currentTrack = track(*disc, 0, 0);
      // kTrackCheck puts the dialog into its preparing mode. Without it the same output gets the
      // other question.
      if (c.preparing) out.EnterState(WriterState::kTrackCheck);
      boxes.answer(::ui::IDYES);
      dlg.OnCancel();
      EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{c.question});
      EXPECT_EQ(boxes.shown()[0].flags, ::ui::MB_YESNO | ::ui::MB_ICONEXCLAMATION);
      EXPECT_TRUE(dlg.cancelRequested());
      // The four kinds of message checked here all return 1 while the request stands. The same
      // progress message returns 0 once the track has ended.
      EXPECT_EQ(out.progressWindow->Send(engine::ProgressMessage::kProgress, std::array<std::uint32_t, 3>{0, 10, 1}),
                1);
      EXPECT_EQ(out.progressWindow->SendFile(engine::ProgressMessage::kFileStarted, "\\A", "/a", 1), 1);
      EXPECT_EQ(out.progressWindow->SendText(engine::ProgressMessage::kStatusText, "x"), 1);
      EXPECT_EQ(out.progressWindow->Send(engine::ProgressMessage::kWritePlanned, {}), 1);
      out.Post(RunStep::kTrackDone);
      drain();
      EXPECT_FALSE(dlg.cancelRequested()) << "the track's end clears the request";
      EXPECT_EQ(out.progressWindow->Send(engine::ProgressMessage::kProgress, std::array<std::uint32_t, 3>{0, 10, 1}),
                0);
      finish(dlg, out);
    });
  }
}

// The driver reports through a function and a context that it gets as 32-bit values. The test
// fetches both as an output would, calls the function from another thread and checks the dialog
// after a drain.
TEST_F(ProgressDialog, TheDriversCallbackFromItsOwnThreadShowsBlocksAndBufferLevel) {
  auto disc = makeDisc({{{300, false, 0}}});
  ScriptedOutput out(disc.get());
  RecordingProgress progress(out, QStringLiteral("t"), 1);
  CDiscProgressDlg& dlg = progress.dialog();
  runModal(dlg, [&] {
    drain();
    out.currentTrack = track(*disc, 0, 0);
    out.EnterState(WriterState::kTrackCheck);
    out.EnterState(WriterState::kTrackWriting);
    // The index in the message selects the part: 0 the function's handle, 1 the context to pass
    // along, and anything else tried here, 2, gives 0.
    const std::uint32_t fnHandle = static_cast<std::uint32_t>(
        out.progressWindow->Send(engine::ProgressMessage::kWriterCallback, std::array<std::uint32_t, 1>{0}));
    const std::uint32_t context = static_cast<std::uint32_t>(
        out.progressWindow->Send(engine::ProgressMessage::kWriterCallback, std::array<std::uint32_t, 1>{1}));
    EXPECT_EQ(out.progressWindow->Send(engine::ProgressMessage::kWriterCallback, std::array<std::uint32_t, 1>{2}), 0);
    // A pointer would not fit the 32-bit answer on a 64-bit platform, so the handle is looked up
    // in the process-wide table to get the callable back.
    auto* fn = platform::HandleTable::process().get<WriterProgress::Callback>(fnHandle);
    ASSERT_NE(fn, nullptr);
    // A raw block as the driver passes it. The callback reads the bytes written as 32 bits at
    // offset 164 and the buffer level as 16 bits at offset 82; everything else stays zero.
    alignas(4) std::array<std::uint8_t, 1072> block{};
    const std::uint32_t bytes = 20480;
    const std::uint16_t level = 73;
    std::memcpy(block.data() + 164, &bytes, 4);
    std::memcpy(block.data() + 82, &level, 2);
    // The thread is joined before the drain, so the call has finished and its update is waiting
    // for the dialog's own thread. 20480 bytes at 2048 a block are 10 blocks, and 10 of 300 shows
    // as 3, the fraction being cut off.
    std::thread driver([&] { (*fn)(0, context, block.data()); });
    driver.join();
    drain();
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Writing block 10 of 300 to the disc"));
    EXPECT_EQ(dlg.progressValue(), 3);
    EXPECT_EQ(dlg.bufferText(), QStringLiteral("73%"));
    // The first argument tells the kind of report: 2 announces error recovery, and the counts in
    // the block, unchanged from before, are not shown.
    std::thread recovering([&] { (*fn)(2, context, block.data()); });
    recovering.join();
    drain();
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Error recovery in progress...please wait"));
    // Equal first and last values: a finished range.
    out.progressWindow->Send(engine::ProgressMessage::kProgress, std::array<std::uint32_t, 3>{9, 9, 0});
    // The range is 9 to 9, so a plain division by its length would be by zero; it is shown as
    // complete instead.
    EXPECT_EQ(dlg.progressValue(), 100);
    finish(dlg, out);
  });
}

// The profile setting withholds the function, so index 0 yields 0, while the context at index 1 is
// still given out.
TEST_F(ProgressDialog, WithProgressDisabledNoCallbackIsHandedOut) {
  // Set before the RecordingProgress is made, so the setting is in force from the start of the
  // run.
  env->profile.values["advanced/disableProgress"] = 1;
  auto disc = makeDisc({{{300}}});
  ScriptedOutput out(disc.get());
  RecordingProgress progress(out, QStringLiteral("t"), 1);
  CDiscProgressDlg& dlg = progress.dialog();
  runModal(dlg, [&] {
    drain();
    EXPECT_EQ(out.progressWindow->Send(engine::ProgressMessage::kWriterCallback, std::array<std::uint32_t, 1>{0}), 0);
    EXPECT_EQ(out.progressWindow->Send(engine::ProgressMessage::kWriterCallback, {}), 0) << "an empty request";
    EXPECT_NE(out.progressWindow->Send(engine::ProgressMessage::kWriterCallback, std::array<std::uint32_t, 1>{1}), 0);
    finish(dlg, out);
  });
}

// Blocks are bytes divided by the block size, so a size of 0 must skip that calculation. The
// status keeps its preparing text, while the buffer level, which needs no block size, is still
// updated.
TEST_F(ProgressDialog, ATrackWithoutABlockSizeShowsNoBlocks) {
  auto disc = makeDisc({{{300, false, 0}}});
  track(*disc, 0, 0)->SetBlockSize(0);
  ScriptedOutput out(disc.get());
  RecordingProgress progress(out, QStringLiteral("t"), 1);
  CDiscProgressDlg& dlg = progress.dialog();
  runModal(dlg, [&] {
    drain();
    out.currentTrack = track(*disc, 0, 0);
    out.EnterState(WriterState::kTrackCheck);
    out.EnterState(WriterState::kTrackWriting);
    // 614400 is 300 blocks of 2048 bytes. With the track's units and the device's bytes both
    // given, the block size is the one value lacking.
    run(out).SetTrackUnits(614400);
    out.device.bytes = 20480;
    out.device.bufferLevel = 12;
    run(out).TimerFired(kWritingTimerId);
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Preparing to write the track..."));
    EXPECT_EQ(dlg.bufferLabel()->text(), QStringLiteral("12%"));
    finish(dlg, out);
  });
}

TEST_F(ProgressDialog, CurrentFileSizesAndBlocksToCopy) {
  auto disc = makeDisc({{{600}}});
  ScriptedOutput out(disc.get());
  RecordingProgress progress(out, QStringLiteral("t"), 1);
  CDiscProgressDlg& dlg = progress.dialog();
  runModal(dlg, [&] {
    drain();
    // The pairs sit on either side of each change of unit. Sizes are cut off, not rounded: 1048575
    // bytes are just under 1024 KB and show as 1023 KB.
    const std::pair<std::uint32_t, const char*> sizes[] = {
        {1023, "1023 bytes"}, {1024, "1 KB"}, {1048575, "1023 KB"}, {1048576, "1 MB"}, {5u << 20, "5 MB"}};
    for (auto [size, text] : sizes) {
      EXPECT_EQ(
          out.progressWindow->SendFile(engine::ProgressMessage::kFileStarted, "\\DIR\\FILE.TXT", "/src/file.txt", size),
          0);
      EXPECT_EQ(dlg.currentFileSize(), QString::fromUtf8(text));
    }
    EXPECT_EQ(dlg.currentFileName(), QStringLiteral("\\DIR\\FILE.TXT"));
    out.progressWindow->Send(engine::ProgressMessage::kBlocksToCopy, std::array<std::uint32_t, 1>{4711});
    EXPECT_EQ(dlg.blocksToCopyText(), QStringLiteral("4711"));
    EXPECT_TRUE(dlg.blocksLabel()->isEnabled());
    // Zero is not shown as a number: the label returns to its caption and is disabled, as when
    // nothing is left to copy.
    out.progressWindow->Send(engine::ProgressMessage::kBlocksToCopy, std::array<std::uint32_t, 1>{0});
    EXPECT_EQ(dlg.blocksToCopyText(), QStringLiteral("Blocks to copy"));
    EXPECT_FALSE(dlg.blocksLabel()->isEnabled());
    EXPECT_EQ(out.progressWindow->Send(engine::ProgressMessage::kProgress, {}), 0) << "a null record is ignored";
    // Answered with 1 although no cancel was requested, so a 1 has to be read by the kind of
    // message.
    EXPECT_EQ(out.progressWindow->Send(engine::ProgressMessage::kApplyFont, {}), 1);
    finish(dlg, out);
  });
}

// A simulated pass comes before the real one here. The first kComplete ends the simulation and
// leads on to the writing; the one posted by finish() ends the run.
TEST_F(ProgressDialog, SkippedTracksOfTheLastWriteAreOfferedAndTheSessionEndIsRefused) {
  auto disc = makeDisc({{{600}}});
  ScriptedOutput out(disc.get());
  out.hasSkipped = 1;
  out.simulates = 1;
  RecordingProgress progress(out, QStringLiteral("t"), 2);
  CDiscProgressDlg& dlg = progress.dialog();
  // Queued before the dialog runs because the question about skipped tracks comes up during the
  // first drain. Answering No includes those tracks in the write.
  boxes.answer(::ui::IDNO);
  runModal(dlg, [&] {
    EXPECT_TRUE(dlg.copyLabel()->isHidden()) << "a simulation first hides the copy counter";
    drain();
    EXPECT_EQ(boxes.shownIds(), std::vector<unsigned>{1189});
    EXPECT_TRUE(out.did("IncludeSkippedTracks"));
    // Returning false refuses the end of the session while the recording runs, and the user is
    // told so in a box with just an OK button.
    EXPECT_FALSE(dlg.OnQueryEndSession());
    EXPECT_EQ(boxes.shownIds().back(), 1190u);
    EXPECT_EQ(boxes.shown().back().flags, ::ui::MB_OK | ::ui::MB_ICONSTOP);
    out.Post(RunStep::kComplete);
    drain();
    EXPECT_EQ(dlg.statusText(), QStringLiteral("Simulation successful. Preparing to write to disc..."));
    finish(dlg, out);
  });
}

// The pie is tested on its own, without an output or a dialog.
class DiscPie : public platform::testing::HomeFixture {};

TEST_F(DiscPie, SliceAnglesFollowTheTrackLengthsAndTheLastEndsAt360) {
  struct Case {
    std::vector<std::vector<TrackSpec>> sessions;
    // Given apart from the tracks, which allows a total of 0. Then no share can be computed: the
    // first slice is empty and the last takes the full circle.
    std::uint32_t total;
    std::vector<std::pair<int, int>> slices;  // {start, end}
  };
  const Case cases[] = {
      {{{{100}, {200}}, {{33}}}, 333, {{0, 108}, {108, 324}, {324, 360}}},
      {{{{1}, {1}, {1}}}, 3, {{0, 120}, {120, 240}, {240, 360}}},
      {{{{7}, {7}}}, 0, {{0, 0}, {0, 360}}},
  };
  for (const Case& c : cases) {
    auto disc = makeDisc(c.sessions);
    CDiscPieCtrl pie;
    pie.Setup(disc.get(), c.total, 333375, 1);
    EXPECT_EQ(pie.outerRadius, 125);
    EXPECT_EQ(pie.innerRadius, 25);
    // Tracks of all sessions go into one row of slices: the first case has two sessions and three
    // slices.
    EXPECT_EQ(pie.trackCount, static_cast<int>(c.slices.size()));
    ASSERT_EQ(pie.slices.size(), c.slices.size());
    for (std::size_t i = 0; i < c.slices.size(); ++i) {
      EXPECT_EQ(pie.slices[i].start, c.slices[i].first) << i;
      EXPECT_EQ(pie.slices[i].end, c.slices[i].second) << i;
    }
  }
}

}  // namespace
}  // namespace recording::ui

namespace recording::ui {
namespace {

TEST_F(ProgressDialog, MissingSourcesAndTheCurrentItemOpenTheirDialogs) {
  auto disc = makeDisc({{{2000, false, 3}, {22050, true, 0, "Finale"}}});
  ScriptedOutput out(disc.get());
  RecordingProgress progress(out, QStringLiteral("t"), 1);
  CDiscProgressDlg& dlg = progress.dialog();
  std::vector<QString> opened;
  // Stands in for the user in dialogs opened on top of the progress dialog. It notes each title,
  // checks the contents by type and returns the button that closes it. A dialog of an unexpected
  // kind is cancelled, but its title still counts in the check at the end.
  auto nested = [&](::ui::CDialog& d) {
    opened.push_back(d.windowTitle());
    if (auto* skipped = dynamic_cast<CSkippedTracksDlg*>(&d)) {
      EXPECT_EQ(skipped->list()->count(), 1);
      return int(::ui::IDOK);
    }
    if (auto* sheet = dynamic_cast<CPropsSheet*>(&d)) {
      // The same sheet type serves files and tracks; the type of its first page tells which was
      // opened. 22050 blocks at 75 a second are 294 seconds, or 4:54 with no blocks over.
      auto* track = dynamic_cast<CTrackPropsDlg*>(sheet->GetPage(0));
      if (track) {
        EXPECT_EQ(track->lengthLabel()->text(), QStringLiteral("4:54:00 [22050 blocks]"));
      }
      auto* file = dynamic_cast<CFilePropsDlg*>(sheet->GetPage(0));
      if (file) {
        EXPECT_EQ(file->sizeLabel()->text(), QStringLiteral("2 KB"));
      }
      return int(::ui::IDOK);
    }
    if (auto* find = dynamic_cast<CFindWavDlg*>(&d)) {
      // Chooses to use the track instead of finding the file, and this choice is what LocateFile
      // reports as 2.
      find->OnUseTrack();
      return int(::ui::IDOK);
    }
    return int(::ui::IDCANCEL);
  };
  runModal(
      dlg,
      [&] {
        drain();
        // One track is passed, matching the single entry checked in the list, and the OK from the
        // handler becomes the answer 1.
        EXPECT_EQ(out.progressWindow->ConfirmSkip({track(*disc, 0, 1)}), 1);
        engine::CWaveFile wave;
        engine::LocateFileRequest request{nullptr, &wave, "gone"};
        EXPECT_EQ(out.progressWindow->LocateFile(request), 2);
        EXPECT_EQ(beeps.beeps.back(), ::ui::MB_OK);
        // A right click shows the current item only between writer states 5 and 6.
        out.currentTrack = track(*disc, 0, 0);
        out.EnterState(WriterState::kTrackCheck);
        out.progressWindow->SendFile(engine::ProgressMessage::kFileStarted, "\\A.TXT", "/src/a.txt", 2048);
        dlg.OnRightClick();
        // The two dialogs so far are those of ConfirmSkip and LocateFile; the right click has
        // added none.
        EXPECT_EQ(opened.size(), 2u) << "before writer state 5 nothing opens";
        out.EnterState(WriterState::kTrackPrepare);
        // The current track is a data track with a file in work, so the click opens the properties
        // of that file.
        dlg.OnRightClick();
        out.EnterState(WriterState::kTrackWriting);
        dlg.OnRightClick();
        EXPECT_EQ(opened.size(), 3u) << "after writer state 6 nothing opens";
        // Now an audio track, which has no files: the same click in the same state opens the
        // properties of the track.
        out.currentTrack = track(*disc, 0, 1);
        out.EnterState(WriterState::kTrackCheck);
        out.EnterState(WriterState::kTrackPrepare);
        dlg.OnRightClick();
        finish(dlg, out);
      },
      nested);
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0], QStringLiteral("Halvane Discforge"));
  EXPECT_EQ(opened[1], QStringLiteral("Find WAV file"));
  EXPECT_EQ(opened[2], QStringLiteral("File properties"));
  EXPECT_EQ(opened[3], QStringLiteral("Track properties"));
}

}  // namespace
}  // namespace recording::ui

namespace recording::ui {
namespace {

// The button to view errors depends on both the result and the list. Errors are offered after a
// completed run and after result 3, but not after an abort by the user, even though the list holds
// some.
TEST_F(ProgressDialog, ErrorsOfTheCopyAreOfferedThroughViewErrors) {
  struct Case {
    std::uint32_t result;
    bool errors;
    const char* text;
    bool offered;
  };
  const Case cases[] = {
      {0, true, "Disc creation completed. View error list for details.", true},
      {3, true, "Errors reported by output device", true},
      {3, false, "Errors reported by output device", false},
      {4, true, "Aborted by user", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto disc = makeDisc({{{600}}});
    ScriptedOutput out(disc.get());
    // The condition includes c.errors, so cases without errors skip the loop and leave the list
    // empty. The others get two records, with codes 2 and 3.
    for (int i = 0; c.errors && i < 2; ++i) {
      auto record = std::make_unique<device::CRecorderError>();
      record->code = static_cast<std::uint16_t>(2 + i);
      ASSERT_EQ(out.GetErrorList()->Add(std::move(record)), 1);
    }
    RecordingProgress progress(out, QStringLiteral("t"), 1);
    CDiscProgressDlg& dlg = progress.dialog();
    // Starts at -1 so that a list that was never opened can be told from one opened empty, which
    // would give 0.
    int listed = -1;
    runModal(
        dlg,
        [&] {
          drain();
          out.result = c.result;
          out.Post(RunStep::kComplete);
          drain();
          EXPECT_EQ(dlg.statusText(), QString::fromUtf8(c.text));
          EXPECT_EQ(dlg.viewErrorsButton()->isHidden(), !c.offered);
          // The click opens the error list as a nested dialog, answered by the second callback
          // below, which stores the number of rows in listed.
          if (c.offered) dlg.viewErrorsButton()->click();
          dlg.OnOK();
        },
        [&](::ui::CDialog& d) {
          if (auto* errors = dynamic_cast<CDiscErrorsDlg*>(&d)) {
            listed = errors->list()->count();
            if (listed > 0) {
              // Rows follow the order of the output's error list, so row 0 must carry the text of
              // error 0.
              EXPECT_EQ(errors->list()->item(0)->text().toStdString(), out.GetErrorList()->GetText(0));
            }
          }
          return int(::ui::IDOK);
        });
    EXPECT_EQ(listed, c.offered ? 2 : -1);
  }
}

}  // namespace
}  // namespace recording::ui
