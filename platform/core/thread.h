#pragma once
// Threads that carry a name and a priority, for drivers, system threads and workers.
//
// The name shows in the system's tools (ps, top, gdb); the system keeps its first 15 bytes. The
// priority is a level from idle to time-critical, mapped to the scheduler: each runs under SCHED_OTHER at
// a nice value around the process's own, idle at the lowest (19). Raising a thread above the
// process's level needs a privilege the process may lack; the level asked for is then kept and
// reported by priority(), and priorityApplied() says the system refused it. Any thread may call
// any member; the destructor joins.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

enum class ThreadPriority : int {
  idle = -15,
  lowest = -2,
  belowNormal = -1,
  normal = 0,
  aboveNormal = 1,
  highest = 2,
  timeCritical = 15,
};

// The nice offset from the process's level a priority maps to (idle: the most lenient nice).
int niceOffsetFor(ThreadPriority p);

// For the calling thread: the name shown by the system; the priority it asks for (true when the
// system applied it) and the one it last asked for (normal until it asks).
void setCurrentThreadName(const std::string& name);
bool setCurrentThreadPriority(ThreadPriority p);
ThreadPriority currentThreadPriority();

class Thread {
 public:
  // Starts `body` on a new thread that has its name and priority before the body runs.
  Thread(std::string name, std::function<void()> body, ThreadPriority priority = ThreadPriority::normal);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void join();
  bool joinable() const { return thread_.joinable(); }
  const std::string& name() const { return name_; }
  pid_t systemId() const { return tid_; }  // the kernel's thread id

  // Asks for a new level; true when the system applied it. A thread that has ended only records it.
  bool setPriority(ThreadPriority p);
  ThreadPriority priority() const;  // the level asked for last
  bool priorityApplied() const;     // whether the system gave it

 private:
  std::string name_;
  mutable std::mutex m_;
  ThreadPriority priority_;  // guarded by m_
  bool applied_ = false;     // guarded by m_
  bool running_ = true;      // guarded by m_; false once the body has returned
  pid_t tid_ = 0;            // set before the constructor returns
  std::thread thread_;
};

}  // namespace platform
