/*
 * Writes one track on a thread of its own and posts the outcome, so that the ended callback runs
 * wherever the posted calls are served. A shared State links the two sides; the writer and the
 * posted call each hold a reference, so it can outlive the run. The driver's completion callback
 * finds it through a process-wide handle and just sets a flag. Destroying the run drops an
 * undelivered end, waits for the writer and restores the priority.
 */
#include "model/recording/track_write_run.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "model/device/null_device.h"
#include "model/recording/program_log.h"
#include "platform/core/handle_table.h"

namespace recording {

namespace {
// How far the process's nice value is lowered for a track: the scheduler's "high" class.
constexpr int kRaiseSteps = 5;
}  // namespace

bool RaisedProcessPriority::Raise() {
  if (raised_) return true;
  // -1 is also a legal nice value, so errno is cleared first to tell it from a failure.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, 0);
  if (now == -1 && errno != 0) return false;
  if (::setpriority(PRIO_PROCESS, 0, now - kRaiseSteps) != 0) {
    const int error = errno;
    GetDiscCreationLog().WriteLine(std::string("Process priority not raised: ") + std::strerror(error), true);
    return false;
  }
  before_ = now;
  raised_ = true;
  return true;
}

// Clears the flag before acting, so the posted end and the destructor can both call it and the
// level is set back once.
void RaisedProcessPriority::Restore() {
  if (!raised_) return;
  raised_ = false;
  // Lowering back is always allowed.
  ::setpriority(PRIO_PROCESS, 0, before_);
}

struct TrackWriteRun::State {
  std::mutex m;
  TrackWriteRun::Post post;
  TrackWriteRun::Ended ended;
  RaisedProcessPriority* priority = nullptr;  // guarded by m; cleared when the run goes
  std::atomic<bool> calledBack{false};
  bool delivered = false;  // waiting thread only
  bool dropped = false;    // guarded by m
  std::uint32_t handle = 0;

  static void OnComplete(std::uint32_t user) {
    // Any thread (the driver's): note it, nothing else.
    if (auto* self = platform::HandleTable::process().get<State>(user)) self->calledBack.store(true);
  }
  static std::uint32_t CallbackHandle() {
    // Static because the handle table is given its address; all runs share this one registration.
    static device::TrackCompletionCallback callback = &State::OnComplete;
    static const std::uint32_t handle = platform::HandleTable::process().add(&callback);
    return handle;
  }
};

TrackWriteRun::TrackWriteRun(device::TargetDevice& device, Post post, Ended ended, Options options)
    : state_(std::make_shared<State>()), device_(device), options_(options) {
  state_->post = std::move(post);
  state_->ended = std::move(ended);
  state_->priority = &priority_;
  state_->handle = platform::HandleTable::process().add(state_.get());
}

TrackWriteRun::~TrackWriteRun() {
  {
    std::scoped_lock guard(state_->m);
    state_->dropped = true;
    state_->priority = nullptr;
  }
  // Joined without the lock, since the writer takes the same mutex before it posts. The handle
  // goes afterwards because the driver may call back until WriteTrack returns.
  Join();
  platform::HandleTable::process().remove(state_->handle);
  priority_.Restore();
}

bool TrackWriteRun::Start(common::TrackWriterSource source) {
  if (writer_) return false;
  source.completionCallback = State::CallbackHandle();
  source.completionValue = state_->handle;
  device_.SetSource(source);
  if (options_.raisePriority) priority_.Raise();
  std::shared_ptr<State> state = state_;
  device::TargetDevice* device = &device_;
  try {
    writer_ = std::make_unique<platform::Thread>(
        "track writer",
        [state, device] {
          const bool written = device->WriteTrack();
          const bool calledBack = state->calledBack.load();
          {
            std::scoped_lock guard(state->m);
            if (state->dropped) return;
          }
          // The end runs on the waiting thread, once, whatever the driver did.
          state->post([state, written, calledBack] {
            {
              std::scoped_lock inner(state->m);
              if (state->dropped || state->delivered) return;
              state->delivered = true;
              if (state->priority) state->priority->Restore();
            }
            // Called outside the lock, so the callback may use HasEnded or destroy the run, both
            // of which lock the same mutex.
            if (state->ended) state->ended(written, calledBack);
          });
        },
        options_.threadPriority);
  } catch (const std::exception&) {
    // With writer_ empty again, Start can be retried after a thread that could not be created.
    writer_.reset();
    priority_.Restore();
    return false;
  }
  return true;
}

bool TrackWriteRun::HasEnded() const {
  std::scoped_lock guard(state_->m);
  return state_->delivered;
}

// Waits for the writer alone; the end may still be queued, so HasEnded can be false afterwards.
void TrackWriteRun::Join() {
  if (writer_ && writer_->joinable()) writer_->join();
}

}  // namespace recording
