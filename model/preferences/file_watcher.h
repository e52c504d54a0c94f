#pragma once
// The directory watcher: notices changes below the layout's source folders so that the idle
// handler can restart the background file-system worker, whose image would otherwise go stale.
//
// A thread of its own waits on one inotify instance that holds a watch on every folder at or below
// each watched folder (folders made later are added as they appear) and only marks the watched
// folder as changed. The UI thread calls every member; the watcher thread touches only the
// Changed flags (under the list lock) and its own watches.
//
// Commands are synchronous: SendCommand returns once the thread has acted on the command, or when
// the thread has ended. Stop and RemoveAllDirectories return only after the thread has dropped
// its watches.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/preferences/profile_store.h"
#include "platform/core/sync.h"

namespace discforge::preferences {

// One watched folder.
class CWatchDir {
 public:
  explicit CWatchDir(std::string path);
  const std::string& GetPath() const { return path_; }
  bool IsValid() const { return valid_; }  // an existing folder that can be read
  bool Changed = false;                    // guarded by the watcher's list lock

 private:
  std::string path_;
  bool valid_ = false;
};

class CFileWatcher {
 public:
  enum Command : int { kStopWatching = 1, kWatchAll = 2, kReadChanges = 3 };
  enum class CommandResult { acknowledged, threadEnded, notRunning };

  // Reads "Advanced"/"FileChangeInterval" (seconds, default 600). No thread yet.
  explicit CFileWatcher(const ProfileStore& profile);
  ~CFileWatcher();  // Stop, then RemoveAllDirectories
  CFileWatcher(const CFileWatcher&) = delete;
  CFileWatcher& operator=(const CFileWatcher&) = delete;

  // Starts the thread (a running one is kept) and returns once it watches every folder added so
  // far; then ResetChanges. False when the thread could not be started.
  bool Start();
  // Ends the thread and waits for it; its watches are gone when this returns.
  void Stop();
  bool IsThreadRunning() const;

  // Watches `path` and everything below it. False when it is already watched (paths compare
  // exactly) or is not a readable folder.
  bool AddDirectory(const std::string& path);
  // Stops watching and forgets every folder.
  void RemoveAllDirectories();
  CommandResult SendCommand(int command);

  bool AnyChanged() const;
  // AnyChanged once the thread has read every change notified so far: a file written just before
  // the call counts (the notifications are queued as the write happens, read a moment later).
  bool ChangedSoFar();
  // A change was seen and more than the interval has passed since the last reset.
  bool IsChangeDue() const;
  // Clears every Changed flag; the interval starts again now (platform::Clock).
  void ResetChanges();

  std::uint32_t GetIntervalMs() const { return intervalMs_; }
  std::size_t GetDirectoryCount() const;

 private:
  struct WatchSet;
  void run();
  void watchNew(WatchSet& set);
  void readEvents(WatchSet& set);
  void ring();

  const std::uint32_t intervalMs_;
  std::atomic<std::uint64_t> lastReset_{0};
  std::thread thread_;
  int doorbell_ = -1;  // eventfd that wakes the thread's poll after an event was set
  platform::Event stopEvent_{platform::Event::Reset::automatic};
  platform::Event commandEvent_{platform::Event::Reset::automatic};
  platform::Event ackEvent_{platform::Event::Reset::automatic};
  platform::Event endedEvent_{platform::Event::Reset::manual};

  mutable platform::CriticalSection listLock_;
  std::vector<std::unique_ptr<CWatchDir>> dirs_;  // guarded by listLock_; only appended to while watched

  platform::CriticalSection commandLock_;
  int command_ = 0;                     // guarded by commandLock_
  platform::CriticalSection sendLock_;  // one command in flight at a time
};

// What the idle handler does with the watcher: when a change is due, stop the background worker
// and start it again if it has work (starting it resets the watcher).
class BackgroundWorkerControl {
 public:
  virtual ~BackgroundWorkerControl() = default;
  virtual void Stop() = 0;
  virtual bool HasWork() const = 0;
  virtual void Start() = 0;
};
// True when the worker was stopped.
bool RestartWorkerOnChanges(CFileWatcher& watcher, BackgroundWorkerControl& worker);

}  // namespace discforge::preferences
