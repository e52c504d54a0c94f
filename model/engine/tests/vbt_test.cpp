// The background worker with a generator that blocks where the test says: pause, resume,
// continue, stop (also while paused or waiting for the controller), questions for the user, the
// state numbers and when the idle handler may start it again. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "engine_test_support.h"
#include "fake_generator.h"
#include "model/engine/vbt.h"
#include "platform/core/testing/blocked_waits.h"
#include "platform/core/testing/test_env.h"
#include "platform/core/thread.h"

namespace engine::testing {
namespace {

using namespace std::chrono_literals;

// A one-way signal between the test and the generator.
class Gate {
 public:
  // The flag stays set, so a wait that starts after the signal returns at once and no order
  // between the two threads is needed.
  void open() {
    {
      std::lock_guard g(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Returns false when the limit passes, so a worker that hangs fails the test instead of blocking
  // it.
  bool wait(std::chrono::milliseconds limit = 10s) {
    std::unique_lock g(m_);
    return cv_.wait_for(g, limit, [this] { return open_; });
  }
  bool isOpen() {
    std::lock_guard g(m_);
    return open_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Polls every 5 ms for up to 30 seconds, for states that have no event to wait on. The last call
// after the deadline catches a change that came during the final sleep.
bool eventually(const std::function<bool()>& pred) {
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

// Supplies fixed answers that the tests find again elsewhere: the speed 4 in `prepared` and the
// file name as the path handed to the generator.
class FakeOwner : public VbtOwner {
 public:
  std::uint16_t GetWritingSpeed() override { return 4; }
  void SetPreparedSpeed(std::uint16_t s) override { prepared = s; }
  std::string NewTempFileName() override { return "/tmp/CDWO0001.TMP"; }
  void ResetWatcherChanges() override { ++watcherResets; }
  std::atomic<int> prepared{0};
  int watcherResets = 0;
};

// Only generationEnds matters here: it shows that the worker told the disc to drop a generation.
class FakeDisc : public DiscDescriptorBase {
 public:
  device::CTargetDisc* GetTargetDisc() override { return nullptr; }
  void SetCloseDisc(std::uint32_t, int) override {}
  std::uint32_t GetTrackBufferSize() override { return 0; }
  void SetTrackBufferSize(std::uint32_t) override {}
  int OnGenerationEnd() override {
    ++generationEnds;
    return 1;
  }
  int ReadBlocks(std::uint32_t, std::uint16_t, void*) override { return 0; }
  std::uint32_t GetWriteValue() override { return 0; }
  void SetWriteValue(std::uint32_t) override {}
  int generationEnds = 0;
};

// Answers each question with `reply` and notes the thread it was asked on. The gate opens when a
// question is pending, so a test can act while the generator is blocked in it.
class Answers : public VbtQuestions {
 public:
  int Ask(const VbtQuestion& q) override {
    asked.push_back(q.id);
    askedOn = std::this_thread::get_id();
    return reply;
  }
  void QuestionWaiting() override { waiting.open(); }
  std::vector<int> asked;
  std::thread::id askedOn;
  int reply = 6;  // IDYES
  Gate waiting;
};

// The worker is declared last and so destroyed first, while the generator, database, owner and
// disc it points to still exist. dbResult stands before db because the database constructor writes
// to it.
class Worker : public platform::testing::HomeFixture {
 protected:
  void SetUp() override {
    HomeFixture::SetUp();
    ASSERT_EQ(dbResult, 1);
    layoutdb::FileParams p;
    p.name = "\\A.TXT";
    p.size = 100;
    p.onFileSystem = 1;
    // Without an entry the layout would count as empty, and the worker would finish without
    // calling the generator.
    ASSERT_EQ(db.GetRootNode()->AddItem(&p, 1), 1);
    vbt.SetGenerator(&generator);
    vbt.SetDisc(&disc);
  }
  void TearDown() override {
    // Ends a thread that is still running before the members it uses are destroyed.
    vbt.StopThread();
    HomeFixture::TearDown();
  }
  bool ended() {
    return eventually([this] { return !vbt.IsThreadRunning(); });
  }

  ScopedEnvironment env;
  int dbResult = 0;
  layoutdb::Database db{"LAYOUT.TMP", dbResult, 1};
  FakeGenerator generator{&db, nullptr, "ISO9660"};
  FakeOwner owner;
  FakeDisc disc;
  CVbt vbt{&owner};
};

TEST_F(Worker, StateNumbersReadyEventAndNeedsRunOverASuccessfulRun) {
  Gate started, finish;
  std::string pathSeen;
  // The script runs on the worker thread. `started` opens after progress and text are set, so the
  // test can read both, and `finish` holds the pass in the generating state meanwhile. pathSeen is
  // read after the thread has ended.
  generator.script = [&](CVbt& w, const std::string& path) {
    pathSeen = path;
    w.SetProgress({0, 100, 40});
    w.SetStatusText("Processing A for file system generation");
    started.open();
    finish.wait();
    return fsgen::kIsoOk;
  };
  EXPECT_EQ(vbt.GetState(), kVbtStateNotRun);
  EXPECT_TRUE(vbt.NeedsRun());
  EXPECT_EQ(vbt.IsStopped(), 1u);

  ASSERT_EQ(vbt.StartThread(), 1);
  ASSERT_TRUE(started.wait());
  EXPECT_EQ(vbt.GetState(), kVbtStateGenerating);
  EXPECT_TRUE(vbt.IsThreadRunning());
  EXPECT_FALSE(vbt.NeedsRun());
  EXPECT_EQ(vbt.StartThread(), 0) << "a second thread over the same generator";
  VbtProgress progress;
  std::string text;
  vbt.GetProgress(progress, text);
  EXPECT_EQ(progress.position, 40u);
  EXPECT_EQ(progress.high, 100u);
  EXPECT_EQ(text, "Processing A for file system generation");
  // Position 40 in the range 0 to 100 gives 40 percent.
  EXPECT_EQ(vbt.GetPercentDone(text), 40u);

  finish.open();
  ASSERT_TRUE(ended());
  EXPECT_EQ(vbt.GetState(), kVbtStateSucceeded);
  EXPECT_TRUE(vbt.ReadyEvent().IsSet());
  EXPECT_FALSE(vbt.NeedsRun()) << "generated until the next change";
  EXPECT_EQ(pathSeen, "/tmp/CDWO0001.TMP");
  EXPECT_EQ(generator.blockSizeSets, 1);
  EXPECT_EQ(owner.prepared.load(), 4);
  EXPECT_EQ(db.GetRecordingSpeedCode(), 2);  // speed 4
  EXPECT_EQ(owner.watcherResets, 1);

  // A change of the layout stops the worker: the generated tracks go and a new run is needed.
  EXPECT_EQ(vbt.StopThread(), 1);
  EXPECT_EQ(disc.generationEnds, 1);
  EXPECT_FALSE(vbt.ReadyEvent().IsSet());
  EXPECT_TRUE(vbt.NeedsRun());
}

// A text set by format and insert reads as the text made from them; a plain text replaces it.
TEST_F(Worker, StatusTextByFormatReadsAsTheMadeText) {
  std::string text;
  VbtProgress progress;
  vbt.SetStatusText("Processing %1 for file system generation", "A.TXT");
  vbt.GetProgress(progress, text);
  EXPECT_EQ(text, "Processing A.TXT for file system generation");
  // This text is replaced before anyone reads it, so the check below also shows that the last one
  // set wins.
  vbt.SetStatusText("Processing %1 for file system generation", "B.TXT");
  // There is one insert, for %1. A %2 without an insert stays as it is, and %% becomes a single
  // percent sign.
  vbt.SetStatusText("%1, then %2 (100%%)", "C.TXT");
  (void)vbt.GetPercentDone(text);
  EXPECT_EQ(text, "C.TXT, then %2 (100%)");
  vbt.SetStatusText("Closing the image");
  vbt.GetProgress(progress, text);
  EXPECT_EQ(text, "Closing the image");
}

TEST_F(Worker, AFailedLayoutIsNotGeneratedAgainUntilItChanges) {
  generator.script = [](CVbt&, const std::string&) { return fsgen::kIsoCannotCreateTemp; };
  ASSERT_EQ(vbt.StartThread(), 1);
  ASSERT_TRUE(ended());
  // After a failed pass the state number is the generator's own return code.
  EXPECT_EQ(vbt.GetState(), static_cast<std::uint32_t>(fsgen::kIsoCannotCreateTemp));
  EXPECT_FALSE(vbt.ReadyEvent().IsSet());
  EXPECT_FALSE(vbt.NeedsRun()) << "the idle handler would repeat the failure and its prompts";
  // The disc-creation output may still start it by hand.
  ASSERT_EQ(vbt.StartThread(), 1);
  ASSERT_TRUE(ended());
  // The stop stands for a change of the layout and lifts the block on running again.
  vbt.StopThread();
  EXPECT_TRUE(vbt.NeedsRun());
}

TEST_F(Worker, NothingToGenerateSetsReadyAndLeavesState15) {
  struct Case {
    const char* what;
    bool emptyLayout;
    bool noGenerator;
  };
  for (const Case c : {Case{"no file and no directory", true, false}, Case{"no generator", false, true}}) {
    SCOPED_TRACE(c.what);
    layoutdb::Database empty;  // not even a root
    FakeGenerator onEmpty{&empty, nullptr, "ISO9660"};
    bool called = false;
    // Both generators get the same script, so `called` would show a call to either.
    onEmpty.script = generator.script = [&](CVbt&, const std::string&) {
      called = true;
      return fsgen::kIsoOk;
    };
    vbt.SetGenerator(c.noGenerator ? nullptr : c.emptyLayout ? &onEmpty : &generator);
    ASSERT_EQ(vbt.StartThread(), 1);
    ASSERT_TRUE(ended());
    EXPECT_FALSE(called);
    // No generator ran, so there is no result to replace the state set at the start of the pass.
    // Whoever waits must go by the ready event.
    EXPECT_EQ(vbt.GetState(), kVbtStateGenerating);
    EXPECT_TRUE(vbt.ReadyEvent().IsSet());
    EXPECT_FALSE(vbt.NeedsRun());
    vbt.StopThread();
  }
}

TEST_F(Worker, NeedsRunFollowsTheEnableEvent) {
  vbt.EnableGeneration(false);
  EXPECT_FALSE(vbt.NeedsRun());
  vbt.EnableGeneration(true);
  EXPECT_TRUE(vbt.NeedsRun());
}

// The generator counts its steps; each step waits for the test, then asks whether to stop.
class Steps {
 public:
  // Every round uses up one allow() and counts itself after the abort test has returned.
  // reached(n) therefore means that the n-th abort test was passed, not just begun.
  fsgen::ISORETURN run(CVbt& w) {
    for (;;) {
      {
        // A stop may come while the step waits for the test: it goes on to its abort test then.
        std::unique_lock g(m_);
        // The cancel event doesn't signal this condition variable, so the wait wakes every 5 ms to
        // look at it.
        while (!cv_.wait_for(g, 5ms, [this] { return allowed_ > done_; }))
          if (w.CancelEvent().IsSet()) break;
      }
      // Called without holding the mutex: IsAborted blocks while the worker is paused, and allow()
      // and reached() need the mutex during that time.
      const int aborted = w.IsAborted();
      {
        std::lock_guard g(m_);
        ++done_;
      }
      cv_.notify_all();
      if (aborted) return fsgen::kIsoStopped;
      if (finished_.load()) return fsgen::kIsoOk;
    }
  }
  void allow() {
    {
      std::lock_guard g(m_);
      ++allowed_;
    }
    cv_.notify_all();
  }
  bool reached(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock g(m_);
    return cv_.wait_for(g, limit, [&] { return done_ >= n; });
  }
  std::atomic<bool> finished_{false};

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int allowed_ = 0, done_ = 0;
};

TEST_F(Worker, PauseHoldsTheGeneratorInItsAbortTestUntilResume) {
  Steps steps;
  generator.script = [&](CVbt& w, const std::string&) { return steps.run(w); };
  ASSERT_EQ(vbt.StartThread(), 1);
  steps.allow();
  ASSERT_TRUE(steps.reached(1));

  // The pause comes after the first step is counted. The next allow() lets the generator into its
  // second abort test, where it must stay, so the count remains 1 until Resume.
  vbt.Pause();
  steps.allow();
  EXPECT_FALSE(steps.reached(2, 100ms)) << "a paused worker went past its abort test";
  EXPECT_EQ(vbt.GetState(), kVbtStateGenerating);
  vbt.Resume();
  ASSERT_TRUE(steps.reached(2));

  // Set before the step is allowed; the other way round the step could miss it and the generator
  // would wait for one more.
  steps.finished_ = true;
  steps.allow();
  ASSERT_TRUE(ended());
  EXPECT_EQ(vbt.GetState(), kVbtStateSucceeded);
}

TEST_F(Worker, StopEndsAPausedGeneratorWithResult1) {
  for (bool resumeFirst : {false, true}) {
    SCOPED_TRACE(resumeFirst ? "paused and resumed" : "still paused");
    Steps steps;
    generator.script = [&](CVbt& w, const std::string&) { return steps.run(w); };
    // Both rounds share one disc, so the count is compared with its value at the start of the
    // round.
    const int endsBefore = disc.generationEnds;
    ASSERT_EQ(vbt.StartThread(), 1);
    steps.allow();
    ASSERT_TRUE(steps.reached(1));
    vbt.Pause();
    steps.allow();  // the generator now waits in IsAborted on the run event
    if (resumeFirst) vbt.Resume();
    EXPECT_EQ(vbt.StopThread(), 1);  // never returned while paused before
    EXPECT_FALSE(vbt.IsThreadRunning());
    EXPECT_EQ(vbt.GetState(), static_cast<std::uint32_t>(fsgen::kIsoStopped));
    EXPECT_EQ(disc.generationEnds, endsBefore + 1);
    // A cancel event left set would abort the next pass at its first test.
    EXPECT_FALSE(vbt.CancelEvent().IsSet());
    EXPECT_EQ(vbt.IsStopped(), 1u);
    EXPECT_TRUE(vbt.NeedsRun());
  }
}

// The generator first waits for its controller, then asks a question, then reports its tracks.
// Each wait is released by this thread: the first by Continue, the second by WaitTracksReady,
// which answers questions while it waits.
TEST_F(Worker, ContinueAnswersARequestAndRaisesThePriority) {
  Gate synced, asked;
  int syncResult = -1, answer = -1;
  generator.script = [&](CVbt& w, const std::string&) {
    EXPECT_EQ(w.GetThreadPriority(), kVbtPriorityBelowNormal);
    syncResult = w.SyncWithController();
    synced.open();
    VbtQuestion q;
    q.id = 10006;
    q.text = "The layout has a directory that exceeds the maximum depth of directories (8).";
    q.flags = 0x34;
    answer = w.Ask(q);
    asked.open();
    w.SetTracksReady(1);
    return fsgen::kIsoOk;
  };
  Answers answers;
  vbt.SetQuestions(&answers);
  ASSERT_EQ(vbt.StartThread(), 1);
  // The request event shows that the generator has reached its wait. Checking earlier could find a
  // pass that hasn't asked yet.
  ASSERT_TRUE(eventually([&] { return vbt.RequestEvent().IsSet(); }));
  EXPECT_EQ(vbt.WaitTracksReady(0), kVbtWaitRequest);
  EXPECT_EQ(vbt.WaitTracksReady(60000), kVbtWaitRequest) << "answers at once while the generator waits";
  EXPECT_FALSE(synced.isOpen());

  vbt.Continue();
  EXPECT_EQ(vbt.GetThreadPriority(), kVbtPriorityNormal);
  ASSERT_TRUE(synced.wait());
  EXPECT_EQ(syncResult, 0);
  // The question is answered here, on this (the user-interface) thread, while it waits.
  EXPECT_EQ(vbt.WaitTracksReady(10000), kVbtWaitTracksReady);
  // The gate opens after `answer` is written, which makes it right to read here.
  ASSERT_TRUE(asked.wait());
  EXPECT_EQ(answer, 6);
  EXPECT_EQ(answers.asked, std::vector<int>{10006});
  EXPECT_EQ(answers.askedOn, std::this_thread::get_id());
  EXPECT_TRUE(vbt.IsTracksReady());
  EXPECT_FALSE(vbt.RequestEvent().IsSet());
  ASSERT_TRUE(ended());
  vbt.StopThread();
  EXPECT_FALSE(vbt.IsTracksReady());
}

// The wait ends as soon as the pass it waits for says how it went, however long the caller
// allows; the guard only keeps a hung wait from hanging the test.
TEST_F(Worker, WaitTracksReadyAnswersWhenThePassEndsOrNeedsItsController) {
  struct Case {
    const char* what;
    std::function<fsgen::ISORETURN(CVbt&)> pass;
    int answer;
  };
  // Ready tracks win over a request that follows them. A pass that ends without tracks, failed or
  // not, gives the timed-out answer even when the wait has no limit.
  const Case cases[] = {
      {"ready tracks, then the controller",
       [](CVbt& w) {
         w.SetTracksReady(1);
         return w.SyncWithController() ? fsgen::kIsoStopped : fsgen::kIsoOk;
       },
       kVbtWaitTracksReady},
      {"the controller before any track",
       [](CVbt& w) { return w.SyncWithController() ? fsgen::kIsoStopped : fsgen::kIsoOk; }, kVbtWaitRequest},
      {"a failure", [](CVbt&) { return fsgen::kIsoCannotCreateTemp; }, kVbtWaitTimedOut},
      {"no tracks", [](CVbt&) { return fsgen::kIsoOk; }, kVbtWaitTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Gate go;
    generator.script = [&](CVbt& w, const std::string&) {
      // Holds the pass until the waiter sleeps, so that the wait is woken by the pass and doesn't
      // just find it finished.
      go.wait();
      return c.pass(w);
    };
    ASSERT_TRUE(vbt.IsPassDue());
    ASSERT_EQ(vbt.StartThread(), 1);
    EXPECT_FALSE(vbt.IsPassDue());
    platform::testing::BlockedWaits waits;
    auto answer = std::async(std::launch::async, [&] {
      // The name lets BlockedWaits find this thread.
      platform::setCurrentThreadName("vbt-waiter");
      return vbt.WaitTracksReady(platform::kInfinite);
    });
    // The pass ends while the wait runs: the pass goes on once the waiter is asleep.
    EXPECT_TRUE(waits.awaitMoreThan("vbt-waiter", 0)) << "the wait never went to sleep";
    go.open();
    if (answer.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the wait outlived the pass";
      // Releases a hung waiter by hand, since answer.get() below would otherwise block for good.
      vbt.TracksReadyEvent().Set();
    }
    EXPECT_EQ(answer.get(), c.answer);
    if (c.answer == kVbtWaitTimedOut) {
      // Only these passes end by themselves. The other two still wait for the controller until
      // StopThread makes SyncWithController return 1.
      ASSERT_TRUE(ended());
      EXPECT_EQ(vbt.WaitTracksReady(platform::kInfinite), kVbtWaitTimedOut) << "after the pass";
    }
    vbt.StopThread();
  }
  // A change makes a pass due: until it starts there is nothing to answer but the time.
  EXPECT_TRUE(vbt.IsPassDue());
  EXPECT_EQ(vbt.WaitTracksReady(0), kVbtWaitTimedOut);
}

TEST_F(Worker, StopWakesAGeneratorWaitingForTheControllerOrForAnAnswer) {
  for (bool inQuestion : {false, true}) {
    SCOPED_TRACE(inQuestion ? "waiting for an answer" : "waiting for Continue");
    Answers answers;
    answers.reply = 2;  // Stop
    vbt.SetQuestions(&answers);
    int afterSync = -1, reply = -1;
    generator.script = [&](CVbt& w, const std::string&) {
      if (inQuestion) {
        VbtQuestion q;
        q.kind = VbtQuestion::Kind::dialog;
        q.id = 10022;
        // StopThread answers the pending question on its way, so the reply is 2. The generator
        // ends through the abort test after it, not through the reply.
        reply = w.Ask(q);
        return w.IsAborted() ? fsgen::kIsoStopped : fsgen::kIsoOk;
      }
      afterSync = w.SyncWithController();
      return afterSync ? fsgen::kIsoStopped : fsgen::kIsoOk;
    };
    ASSERT_EQ(vbt.StartThread(), 1);
    // The stop must find the generator already waiting; an earlier one would test an ordinary
    // abort.
    if (inQuestion)
      ASSERT_TRUE(answers.waiting.wait());
    else
      ASSERT_TRUE(eventually([&] { return vbt.RequestEvent().IsSet(); }));
    EXPECT_EQ(vbt.StopThread(), 1);
    EXPECT_EQ(vbt.GetState(), static_cast<std::uint32_t>(fsgen::kIsoStopped));
    if (inQuestion) {
      EXPECT_EQ(reply, 2);
      EXPECT_EQ(answers.asked, std::vector<int>{10022});
    } else {
      EXPECT_EQ(afterSync, 1);
    }
    // `answers` goes at the end of this round, so the worker must let go of it first.
    vbt.SetQuestions(nullptr);
  }
}

// With nobody set to answer, Ask has to return at once; a wait here would block the generator
// until a stop.
TEST_F(Worker, WithoutAnAnswerServiceQuestionsGetNoAnswer) {
  int reply = -1;
  generator.script = [&](CVbt& w, const std::string&) {
    reply = w.Ask(VbtQuestion{});
    return fsgen::kIsoOk;
  };
  ASSERT_EQ(vbt.StartThread(), 1);
  ASSERT_TRUE(ended());
  EXPECT_EQ(reply, kVbtNoAnswer);
}

TEST_F(Worker, ProfileValueVBTPriorityStartsAtNormalPriority) {
  env.profile.values["Advanced/VBTPriority"] = 1;
  std::atomic<int> seen{99};
  generator.script = [&](CVbt& w, const std::string&) {
    seen = w.GetThreadPriority();
    return fsgen::kIsoOk;
  };
  ASSERT_EQ(vbt.StartThread(), 1);
  ASSERT_TRUE(ended());
  EXPECT_EQ(seen.load(), kVbtPriorityNormal);
}

TEST_F(Worker, DestroyingAPausedWorkerDoesNotHang) {
  Steps steps;
  // The generator and its steps are declared outside the block, so they outlive the worker whose
  // destructor has to wake and end the paused thread.
  FakeGenerator g{&db, nullptr, "ISO9660"};
  g.script = [&](CVbt& w, const std::string&) { return steps.run(w); };
  {
    CVbt local{&owner};
    local.SetGenerator(&g);
    ASSERT_EQ(local.StartThread(), 1);
    local.Pause();
    steps.allow();
  }
  SUCCEED();
}

}  // namespace
}  // namespace engine::testing
