#include "platform/core/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/core/sync.h"

namespace platform {

namespace {

thread_local ThreadPriority requestedHere = ThreadPriority::normal;

int processNice() {
  static const int base = [] {
    errno = 0;
    const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return errno == 0 ? n : 0;
  }();
  return base;
}

// Every level stays under SCHED_OTHER, idle at the lowest nice value: a thread that others wait for
// (one asked to stop) still gets its share of a busy machine, where SCHED_IDLE could leave it
// without the processor for as long as anything else wants it.
bool applyPriority(pid_t tid, ThreadPriority p) {
  sched_param none{};
  bool ok = true;
  if (::sched_getscheduler(tid) != SCHED_OTHER) ok = ::sched_setscheduler(tid, SCHED_OTHER, &none) == 0;
  const int nice = std::clamp(processNice() + niceOffsetFor(p), -20, 19);
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0 && ok;
}

}  // namespace

int niceOffsetFor(ThreadPriority p) {
  switch (p) {
    case ThreadPriority::idle: return 19;
    case ThreadPriority::lowest: return 6;
    case ThreadPriority::belowNormal: return 3;
    case ThreadPriority::normal: return 0;
    case ThreadPriority::aboveNormal: return -3;
    case ThreadPriority::highest: return -6;
    case ThreadPriority::timeCritical: return -15;
  }
  return 0;
}

void setCurrentThreadName(const std::string& name) {
  // The kernel keeps 15 bytes and a terminator; a longer name is cut, not refused.
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

bool setCurrentThreadPriority(ThreadPriority p) {
  requestedHere = p;
  return applyPriority(::gettid(), p);
}

ThreadPriority currentThreadPriority() { return requestedHere; }

Thread::Thread(std::string name, std::function<void()> body, ThreadPriority priority)
    : name_(std::move(name)), priority_(priority) {
  Event started;
  thread_ = std::thread([this, &started, body = std::move(body)] {
    tid_ = ::gettid();
    setCurrentThreadName(name_);
    {
      std::lock_guard g(m_);
      requestedHere = priority_;
      applied_ = applyPriority(tid_, priority_);
    }
    started.Set();
    body();
    std::lock_guard g(m_);
    running_ = false;
  });
  started.Wait();
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Thread::setPriority(ThreadPriority p) {
  // Under m_ while the body runs: the thread id cannot be handed to another thread meanwhile.
  std::lock_guard g(m_);
  priority_ = p;
  applied_ = running_ && applyPriority(tid_, p);
  return applied_;
}

ThreadPriority Thread::priority() const {
  std::lock_guard g(m_);
  return priority_;
}

bool Thread::priorityApplied() const {
  std::lock_guard g(m_);
  return applied_;
}

}  // namespace platform
