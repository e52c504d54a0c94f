#pragma once
// CVbt: the background file-system worker. One per process: the application makes it at start-up
// and deletes it at exit. It runs the registered generator's GenerateFileSystem on a thread of its
// own, so the file-system image and the data tracks are ready while the user still edits the
// layout or while the disc-creation output waits for them.
//
// Two sides, two threads:
// - the user-interface thread: construction, StartThread, StopThread, Pause/Resume/Continue,
//   NeedsRun, the progress and state getters, SetGenerator/SetDisc, AnswerPendingQuestion and the
//   destructor;
// - the worker thread, through the generator plug-ins (which link this library): SetState,
//   SetProgress, SetStatusText, IsAborted, SyncWithController, Ask, SetTracksReady, GetDisc,
//   GetThreadPriority.
// Every member is safe to call from either thread; each shared value has its own lock and no
// member holds two of them at once.
//
// A question for the user never opens a window on the worker thread: the generator first calls
// SyncWithController (the controller sees the request event and answers with Continue), then Ask,
// which hands the question to the user-interface thread and blocks until it is answered there
// (AnswerPendingQuestion, also served while the user-interface thread waits in StopThread,
// WaitTracksReady or the destructor).
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "model/engine/engine_env.h"
#include "platform/core/sync.h"

namespace fsgen {
class FileSystem;  // model/engine/file_system.h
}
namespace layoutdb {
class Database;  // model/database/database.h
}

namespace engine {

class DiscDescriptorBase;

// Worker states (GetState): 0 before the first run, 15 while the generator runs; afterwards the
// generator's ISORETURN (0 success, 1 stopped, 2..13 failures).
enum : std::uint32_t {
  kVbtStateNotRun = 0,
  kVbtStateSucceeded = 0,
  kVbtStateStopped = 1,
  kVbtStateGenerating = 15,
};

// The worker thread's priority as the generator sees it (the generator interface's levels).
enum : int { kVbtPriorityBelowNormal = -1, kVbtPriorityNormal = 0 };

// WaitTracksReady answers.
enum : int { kVbtWaitTimedOut = 0, kVbtWaitRequest = 1, kVbtWaitTracksReady = 2 };

// The progress record: position runs from low to high.
struct VbtProgress {
  std::uint32_t low = 0;
  std::uint32_t high = 100;
  std::uint32_t position = 0;
};

// A question the generator puts to the user from the worker thread.
struct VbtQuestion {
  // setupWindow: a message of the write plan for the disc's setup window (id: the ProgressMessage,
  // `values` its values), answered by the disc model, not the question service.
  enum class Kind { messageBox, dialog, setupWindow };
  Kind kind = Kind::messageBox;
  int id = 0;                     // message (string) number, or the dialog's resource number
  std::string text;               // the message with its arguments in place ("" for a dialog of fixed texts)
  unsigned flags = 0;             // message box: buttons and icon, the MB_* values of ui/core/message_box.h
  std::vector<std::string> args;  // the arguments that went into `text`
  std::vector<std::uint32_t> values;
};
// Answer of an unanswered question (no answering service installed): the generator treats it as
// neither yes nor continue.
constexpr int kVbtNoAnswer = 0;

// The user-interface thread's side of the questions. Ask is called on the user-interface thread
// (from AnswerPendingQuestion) and answers with the button pressed: IDOK 1, IDCANCEL 2, IDYES 6,
// IDNO 7 for message boxes; the dialog's button ids for a dialog (10022/10023: Stop 1, Continue 2).
// QuestionWaiting is called on the worker thread when a question arrives, so that the program can
// queue a call of AnswerPendingQuestion on its user-interface thread.
class VbtQuestions {
 public:
  virtual ~VbtQuestions() = default;
  virtual int Ask(const VbtQuestion& question) = 0;
  virtual void QuestionWaiting() {}
};

// What the worker needs of the application: the disc-creation record's writing speed, the numbered
// temporary directory and the directory watcher. GetWritingSpeed, SetPreparedSpeed and
// NewTempFileName are called on the worker thread, ResetWatcherChanges on the user-interface thread
// (from StartThread).
class VbtOwner {
 public:
  virtual ~VbtOwner() = default;
  virtual std::uint16_t GetWritingSpeed() = 0;
  // Keeps the speed the layout is being prepared for.
  virtual void SetPreparedSpeed(std::uint16_t speed) = 0;
  // A new file name from the numbered temporary directory; "" when none can be made.
  virtual std::string NewTempFileName() = 0;
  // The directory watcher's changes have been seen.
  virtual void ResetWatcherChanges() {}
  // Whether the watcher has seen a source folder change since the last ResetWatcherChanges, the
  // changes made before the call included (user-interface thread).
  virtual bool WatcherSawChanges() { return false; }
};

// The program adapts it to the disc model's GenerationWorker (the disc attaches itself through
// SetDisc, sessions ask TracksReady, the disc's load calls EnableGeneration and StopThread).
class CVbt {
 public:
  // Generator and disc null, no thread, progress {0, 100, 0}, empty text, state 0; the run and
  // enable events set, the other six reset. `owner` (may be null) must outlive the worker.
  explicit CVbt(VbtOwner* owner = nullptr);
  // Cancels a thread that still runs and waits for it (serving its questions). The disc is not
  // called: stop the worker with StopThread before the disc goes.
  ~CVbt();
  CVbt(const CVbt&) = delete;
  CVbt& operator=(const CVbt&) = delete;

  // ---- user-interface side ----
  // Starts a generation of the registered generator. 1 started; 0 when the thread could not be
  // created or a thread is still running (nothing changes then).
  int StartThread();
  // Whether the sources may have changed on disk since the running generation began (the
  // directory watcher saw a change): what it has checked is no longer to be trusted.
  bool SourcesChangedSinceStart() { return owner_ && owner_->WatcherSawChanges(); }
  // Whether the layout the generation lays out has been edited since it began (an entry added,
  // removed, renamed, moved or resized by anyone but the generation): its placement no longer
  // covers the layout, and what it would write is not the layout's disc.
  bool LayoutChangedSinceStart() const;
  // Either of the two: a generation that must not be written.
  bool IsStale() { return LayoutChangedSinceStart() || SourcesChangedSinceStart(); }
  // Cancels and waits for a running generation (also a paused one), lets the disc discard the
  // generated tracks and the track buffer, and forgets the ready state. Answers 1.
  int StopThread();
  // The enable event is set, no thread runs, the ready event is not set, and the last generation
  // did not fail (a failed layout is generated again only after a StopThread, i.e. a change).
  bool NeedsRun() const;
  bool IsThreadRunning() const;
  bool IsTracksReady() const;
  // Pause resets, Resume sets the run event, when a thread exists.
  void Pause();
  void Resume();
  // Raises the worker to normal priority and sets the continue event (answers a request).
  void Continue();
  // kVbtWaitRequest at once while the generator waits for the controller; kVbtWaitTracksReady when
  // the tracks-ready event becomes set within `ms`; kVbtWaitTimedOut otherwise. Ends early when
  // nothing more can come: kVbtWaitRequest when the running generation starts waiting for its
  // controller, kVbtWaitTimedOut when no generation runs and none is due (the pass that followed
  // the last change ended without ready tracks). A due pass that has not started is waited for:
  // the caller starts it (StartThread) first.
  int WaitTracksReady(std::uint32_t ms);
  // A change has stopped the worker (StopThread) and no generation has started since: the tracks
  // are out of date until the next pass.
  bool IsPassDue() const { return passDue_.load(); }
  void GetProgress(VbtProgress& progress, std::string& text) const;
  std::uint32_t GetPercentDone(std::string& text) const;  // the position
  std::uint32_t GetState() const;
  void SetGenerator(fsgen::FileSystem* generator);
  fsgen::FileSystem* GetGenerator() const;
  VbtOwner* GetOwner() const { return owner_; }
  std::uint32_t IsStopped() const;  // 1 at construction and after every StopThread

  // Who answers the generator's questions (nullptr: nobody; questions get kVbtNoAnswer). Must
  // outlive its use; set it while no question is pending.
  void SetQuestions(VbtQuestions* questions);
  // Answers a waiting question through the installed service. True when one was answered.
  bool AnswerPendingQuestion();

  // The eight manual-reset events, for the disc-creation output and tests.
  platform::Event& CancelEvent() { return cancelEvent_; }
  platform::Event& ContinueEvent() { return continueEvent_; }
  platform::Event& ReadyEvent() { return readyEvent_; }
  platform::Event& RunEvent() { return runEvent_; }
  platform::Event& RequestEvent() { return requestEvent_; }
  platform::Event& SpareEvent() { return spareEvent_; }
  platform::Event& TracksReadyEvent() { return tracksReadyEvent_; }
  platform::Event& EnableEvent() { return enableEvent_; }

  // The disc model's side. The disc attaches itself (nullptr: none).
  void SetDisc(DiscDescriptorBase* disc);
  bool TracksReady() const { return IsTracksReady(); }
  // Sets or resets the enable event.
  void EnableGeneration(bool enable);

  // ---- generator side (worker thread) ----
  void SetState(std::uint32_t state);
  void SetProgress(const VbtProgress& progress);
  void SetStatusText(const std::string& text);
  // The text `format` with `arg` inserted, made only when the text is asked for: a pass that
  // names each file it handles does not format texts nobody reads.
  void SetStatusText(std::string_view format, std::string_view arg);
  // Waits while the worker is paused, then answers whether the generation is to stop.
  int IsAborted();
  // Signals the request event, waits for Continue, then answers IsAborted. Called before every
  // question to the user.
  int SyncWithController();
  // Puts a question to the user and waits for the answer (kVbtNoAnswer without a service).
  int Ask(const VbtQuestion& question);
  // On a worker's thread: has the user-interface thread hand `message` to the disc's setup window
  // (DiscDescriptorBase::SendToSetupWindow) through the question channel, which StopThread also
  // serves, and sets `answer` (0 without a question service). False on any other thread: the
  // caller's thread is the window's own.
  static bool SendToSetupWindow(ProgressMessage message, std::span<const std::uint32_t> values, long& answer);
  void SetTracksReady(int ready);
  DiscDescriptorBase* GetDisc() const;
  int GetThreadPriority() const { return priority_.load(); }

 private:
  void run();
  void finish(std::optional<std::uint32_t> state);
  // Waits until `done` is set, answering questions meanwhile (user-interface thread).
  bool waitServing(platform::Event& done, std::uint32_t ms);

  VbtOwner* const owner_;

  platform::Event cancelEvent_;
  platform::Event continueEvent_;
  platform::Event readyEvent_;
  platform::Event runEvent_{platform::Event::Reset::manual, true};
  platform::Event requestEvent_;
  platform::Event spareEvent_;
  platform::Event tracksReadyEvent_;
  platform::Event enableEvent_{platform::Event::Reset::manual, true};
  platform::Event threadEndEvent_;  // set by the worker as its last step
  platform::Event questionEvent_;   // set while a question waits for its answer

  mutable platform::CriticalSection progressLock_;
  mutable platform::CriticalSection textLock_;
  mutable platform::CriticalSection generatorLock_;
  mutable platform::CriticalSection discLock_;
  mutable platform::CriticalSection stateLock_;
  mutable platform::CriticalSection stopLock_;
  mutable platform::CriticalSection questionLock_;

  fsgen::FileSystem* generator_ = nullptr;  // guarded by generatorLock_
  DiscDescriptorBase* disc_ = nullptr;      // guarded by discLock_
  std::uint32_t stopped_ = 1;               // guarded by stopLock_
  VbtProgress progress_;                    // guarded by progressLock_
  mutable std::string statusText_;          // guarded by textLock_
  // A text set by format and insert, not made yet; guarded by textLock_.
  mutable bool statusPending_ = false;
  std::string statusFormat_, statusArg_;
  void takeStatusText() const;
  std::uint32_t state_ = kVbtStateNotRun;  // guarded by stateLock_
  bool failed_ = false;                    // guarded by stateLock_

  VbtQuestions* questions_ = nullptr;             // guarded by questionLock_
  const VbtQuestion* pendingQuestion_ = nullptr;  // guarded by questionLock_
  std::optional<int> pendingAnswer_;              // guarded by questionLock_
  platform::Event answerEvent_{platform::Event::Reset::automatic};

  std::thread thread_;  // user-interface thread only
  // The layout and its edit count when the generation was started (user-interface thread only).
  const layoutdb::Database* startDatabase_ = nullptr;
  std::uint64_t editsAtStart_ = 0;
  std::atomic<bool> running_{false};
  // Set by StopThread, the step every change takes, cleared by StartThread: a waiter tells a pass
  // still to come from one that has ended.
  std::atomic<bool> passDue_{true};
  std::atomic<int> priority_{kVbtPriorityBelowNormal};
  std::atomic<long> workerTid_{0};  // the worker's kernel thread id while it runs
};

}  // namespace engine
