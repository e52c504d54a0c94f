#include "model/engine/vbt.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <span>

#include "model/engine/disc_descriptor_base.h"
#include "model/engine/engine_env.h"
#include "model/engine/file_system.h"

namespace engine {
namespace {

long currentTid() { return ::syscall(SYS_gettid); }

// The worker whose generation runs on this thread (nullptr on any other thread).
thread_local CVbt* t_currentWorker = nullptr;

// Linux threads carry their own nice value; one step up is the nearest thing to "below normal".
// Going back down needs a privilege most users lack, so a failure is ignored: the priority the
// generator reads (GetThreadPriority) is what its decisions follow.
void applyNice(long tid, int priority) {
  if (tid <= 0) return;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), priority == kVbtPriorityNormal ? 0 : 1);
}

}  // namespace

CVbt::CVbt(VbtOwner* owner) : owner_(owner) {}

CVbt::~CVbt() {
  if (thread_.joinable()) {
    cancelEvent_.Set();
    continueEvent_.Set();
    runEvent_.Set();
    waitServing(threadEndEvent_, platform::kInfinite);
    thread_.join();
  }
}

int CVbt::StartThread() {
  if (IsThreadRunning()) return 0;
  if (owner_) owner_->ResetWatcherChanges();
  // Taken here, before the thread reads anything: an edit from now on makes this pass stale.
  {
    fsgen::FileSystem* g = GetGenerator();
    startDatabase_ = g ? g->GetDatabasePtr() : nullptr;
    editsAtStart_ = startDatabase_ ? startDatabase_->LayoutEdits() : 0;
  }
  cancelEvent_.ResetEvent();
  continueEvent_.ResetEvent();
  {
    platform::Lock g(stateLock_);
    state_ = kVbtStateNotRun;
  }
  {
    platform::Lock g(progressLock_);
    progress_.position = 0;
  }
  {
    platform::Lock g(textLock_);
    statusText_.clear();
    statusPending_ = false;
  }
  spareEvent_.ResetEvent();

  // The previous thread has ended (IsThreadRunning said so); collect it before making the next.
  if (thread_.joinable()) thread_.join();
  priority_.store(ProfileInt("Advanced", "VBTPriority", 0) == 0 ? kVbtPriorityBelowNormal : kVbtPriorityNormal);
  spareEvent_.ResetEvent();
  tracksReadyEvent_.ResetEvent();
  readyEvent_.ResetEvent();
  threadEndEvent_.ResetEvent();
  running_.store(true);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    running_.store(false);
    return 0;
  }
  passDue_.store(false);
  Resume();
  return 1;
}

void CVbt::run() {
  t_currentWorker = this;
  workerTid_.store(currentTid());
  applyNice(workerTid_.load(), priority_.load());
  SetState(kVbtStateGenerating);
  readyEvent_.ResetEvent();

  fsgen::FileSystem* g = GetGenerator();
  if (!g) return finish(std::nullopt);
  g->SetLogicalBlockSize(g->GetLogicalBlockSize());
  layoutdb::Database* db = g->GetDatabasePtr();
  if (!db || (db->GetTotalFileCount() == 0 && db->GetTotalDirCount() == 0)) return finish(std::nullopt);

  // What the generation changes in the layout is its own, not an edit that makes it stale.
  const layoutdb::Database::GenerationScope generating(*db);
  db->SetFamilyIsOKToUpdate(0);
  const std::uint16_t speed = owner_ ? owner_->GetWritingSpeed() : 0;
  db->SetRecordingSpeed(speed);
  if (owner_) owner_->SetPreparedSpeed(speed);

  const std::string path = owner_ ? owner_->NewTempFileName() : std::string();
  const fsgen::ISORETURN r = g->GenerateFileSystem(this, 1, path);
  finish(static_cast<std::uint32_t>(r));
}

// The end of the worker procedure: with no result (nothing to generate) the ready event is set and
// the state stays 15; with a result the state takes it and only success sets the ready event.
void CVbt::finish(std::optional<std::uint32_t> state) {
  if (state) {
    platform::Lock g(stateLock_);
    state_ = *state;
    failed_ = *state != kVbtStateSucceeded;
  }
  runEvent_.Set();
  if (!state || *state == kVbtStateSucceeded) readyEvent_.Set();
  workerTid_.store(0);
  t_currentWorker = nullptr;
  running_.store(false);
  threadEndEvent_.Set();
}

int CVbt::StopThread() {
  if (thread_.joinable()) {
    cancelEvent_.Set();
    continueEvent_.Set();
    // A paused generator waits on the run event in IsAborted; without this it would never see
    // the cancel and the wait below would never end.
    runEvent_.Set();
    waitServing(threadEndEvent_, platform::kInfinite);
    thread_.join();
    cancelEvent_.ResetEvent();
    if (DiscDescriptorBase* d = GetDisc()) d->OnGenerationEnd();
  }
  readyEvent_.ResetEvent();
  {
    platform::Lock g(stopLock_);
    stopped_ = 1;
  }
  {
    platform::Lock g(stateLock_);
    failed_ = false;
  }
  spareEvent_.ResetEvent();
  tracksReadyEvent_.ResetEvent();
  passDue_.store(true);
  return 1;
}

bool CVbt::NeedsRun() const {
  if (!enableEvent_.IsSet() || IsThreadRunning() || readyEvent_.IsSet()) return false;
  platform::Lock g(stateLock_);
  return !failed_;
}

bool CVbt::IsThreadRunning() const { return running_.load(); }

bool CVbt::LayoutChangedSinceStart() const {
  fsgen::FileSystem* g = GetGenerator();
  const layoutdb::Database* db = g ? g->GetDatabasePtr() : nullptr;
  if (db != startDatabase_) return true;
  return db && db->LayoutEdits() != editsAtStart_;
}

bool CVbt::IsTracksReady() const { return tracksReadyEvent_.IsSet(); }

void CVbt::Pause() {
  if (thread_.joinable()) runEvent_.ResetEvent();
}

void CVbt::Resume() {
  if (thread_.joinable()) runEvent_.Set();
}

void CVbt::Continue() {
  priority_.store(kVbtPriorityNormal);
  applyNice(workerTid_.load(), kVbtPriorityNormal);
  continueEvent_.Set();
}

int CVbt::WaitTracksReady(std::uint32_t ms) {
  if (requestEvent_.IsSet()) return kVbtWaitRequest;
  const std::uint64_t start = platform::Clock::current().tickMs();
  for (;;) {
    // Ready tracks first: the generator signals them before it asks for its controller.
    if (tracksReadyEvent_.IsSet()) return kVbtWaitTracksReady;
    const bool running = IsThreadRunning();
    if (!running && !IsPassDue()) return kVbtWaitTimedOut;
    if (running && requestEvent_.IsSet()) return kVbtWaitRequest;
    std::uint32_t left = ms;
    if (ms != platform::kInfinite) {
      const std::uint64_t spent = platform::Clock::current().tickMs() - start;
      if (spent >= ms) return kVbtWaitTimedOut;
      left = static_cast<std::uint32_t>(ms - spent);
    }
    // The request and end events only mean something while a generation runs; an ended thread's
    // end event stays set and would wake this wait at once, again and again.
    std::array<platform::Event*, 4> events{&tracksReadyEvent_, &questionEvent_, &requestEvent_, &threadEndEvent_};
    const std::size_t count = running ? events.size() : 2;
    const int which = platform::WaitForMultiple(std::span<platform::Event* const>(events.data(), count), false, left);
    if (which == 1) AnswerPendingQuestion();
  }
}

void CVbt::GetProgress(VbtProgress& progress, std::string& text) const {
  {
    platform::Lock g(progressLock_);
    progress = progress_;
  }
  platform::Lock g(textLock_);
  takeStatusText();
  text = statusText_;
}

std::uint32_t CVbt::GetPercentDone(std::string& text) const {
  std::uint32_t position;
  {
    platform::Lock g(progressLock_);
    position = progress_.position;
  }
  platform::Lock g(textLock_);
  takeStatusText();
  text = statusText_;
  return position;
}

std::uint32_t CVbt::GetState() const {
  platform::Lock g(stateLock_);
  return state_;
}

void CVbt::SetGenerator(fsgen::FileSystem* generator) {
  platform::Lock g(generatorLock_);
  generator_ = generator;
}

fsgen::FileSystem* CVbt::GetGenerator() const {
  platform::Lock g(generatorLock_);
  return generator_;
}

void CVbt::SetDisc(DiscDescriptorBase* disc) {
  platform::Lock g(discLock_);
  disc_ = disc;
}

DiscDescriptorBase* CVbt::GetDisc() const {
  platform::Lock g(discLock_);
  return disc_;
}

std::uint32_t CVbt::IsStopped() const {
  platform::Lock g(stopLock_);
  return stopped_;
}

void CVbt::EnableGeneration(bool enable) {
  if (enable)
    enableEvent_.Set();
  else
    enableEvent_.ResetEvent();
}

void CVbt::SetQuestions(VbtQuestions* questions) {
  platform::Lock g(questionLock_);
  questions_ = questions;
}

bool CVbt::AnswerPendingQuestion() {
  VbtQuestions* service;
  VbtQuestion question;
  {
    platform::Lock g(questionLock_);
    if (!pendingQuestion_ || pendingAnswer_) return false;
    service = questions_;
    question = *pendingQuestion_;
  }
  int answer = kVbtNoAnswer;
  if (question.kind == VbtQuestion::Kind::setupWindow) {
    if (DiscDescriptorBase* disc = GetDisc())
      answer = static_cast<int>(
          disc->SendToSetupWindow(static_cast<ProgressMessage>(question.id), std::span(question.values)));
  } else if (service) {
    answer = service->Ask(question);
  }
  {
    platform::Lock g(questionLock_);
    pendingAnswer_ = answer;
    questionEvent_.ResetEvent();
  }
  answerEvent_.Set();
  return true;
}

bool CVbt::waitServing(platform::Event& done, std::uint32_t ms) {
  const std::uint64_t start = platform::Clock::current().tickMs();
  std::array<platform::Event*, 2> events{&done, &questionEvent_};
  for (;;) {
    std::uint32_t left = ms;
    if (ms != platform::kInfinite) {
      const std::uint64_t spent = platform::Clock::current().tickMs() - start;
      if (spent >= ms) return done.IsSet();
      left = static_cast<std::uint32_t>(ms - spent);
    }
    const int which = platform::WaitForMultiple(events, false, left);
    if (which == 0) return true;
    if (which == platform::kWaitTimeout) return false;
    AnswerPendingQuestion();
  }
}

void CVbt::SetState(std::uint32_t state) {
  platform::Lock g(stateLock_);
  state_ = state;
}

void CVbt::SetProgress(const VbtProgress& progress) {
  platform::Lock g(progressLock_);
  progress_ = progress;
}

void CVbt::SetStatusText(const std::string& text) {
  platform::Lock g(textLock_);
  statusText_ = text;
  statusPending_ = false;
}

void CVbt::SetStatusText(std::string_view format, std::string_view arg) {
  platform::Lock g(textLock_);
  if (format != statusFormat_) statusFormat_ = format;
  statusArg_ = arg;
  statusPending_ = true;
}

void CVbt::takeStatusText() const {
  if (!statusPending_) return;
  statusText_ = FormatText(statusFormat_, {statusArg_});
  statusPending_ = false;
}

int CVbt::IsAborted() {
  // Asked for every file: a running worker does not go through a wait.
  if (!runEvent_.IsSet()) runEvent_.Wait(platform::kInfinite);
  return cancelEvent_.IsSet() ? 1 : 0;
}

int CVbt::SyncWithController() {
  requestEvent_.Set();
  continueEvent_.Wait(platform::kInfinite);
  requestEvent_.ResetEvent();
  return IsAborted();
}

int CVbt::Ask(const VbtQuestion& question) {
  VbtQuestions* service;
  {
    platform::Lock g(questionLock_);
    service = questions_;
    if (!service) return kVbtNoAnswer;
    pendingQuestion_ = &question;
    pendingAnswer_.reset();
    questionEvent_.Set();
  }
  service->QuestionWaiting();
  for (;;) {
    answerEvent_.Wait(platform::kInfinite);
    platform::Lock g(questionLock_);
    if (pendingAnswer_) {
      const int answer = *pendingAnswer_;
      pendingQuestion_ = nullptr;
      pendingAnswer_.reset();
      return answer;
    }
  }
}

void CVbt::SetTracksReady(int ready) {
  if (ready)
    tracksReadyEvent_.Set();
  else
    tracksReadyEvent_.ResetEvent();
}

bool CVbt::SendToSetupWindow(ProgressMessage message, std::span<const std::uint32_t> values, long& answer) {
  CVbt* worker = t_currentWorker;
  if (!worker) return false;
  VbtQuestion question;
  question.kind = VbtQuestion::Kind::setupWindow;
  question.id = static_cast<int>(message);
  question.values.assign(values.begin(), values.end());
  answer = worker->Ask(question);
  return true;
}

}  // namespace engine
