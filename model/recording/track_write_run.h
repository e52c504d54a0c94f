#pragma once
// One track's WriteTrack on a recorder device, run on a writer thread so the user-interface
// thread goes on serving its window (painting, Stop) while the recorder streams the track.
//
// The driver's completion callback may come from any thread and only notes that it came. The
// track ends exactly once, on the thread that `post` delivers to, after WriteTrack has returned:
// whether the driver called back or not, and whether WriteTrack succeeded or not. Every device
// call after the write (errors, tray) therefore runs on that thread, never on the driver's.
//
// With a raised priority the process asks the system for a higher level before the write and
// gets its own level back when the track ends, in every case (failure, Stop, no callback, the run
// destroyed early). Raising needs CAP_SYS_NICE: a refusal is logged and the write goes on.
#include <functional>
#include <memory>

#include "model/device/target_device.h"
#include "platform/core/thread.h"

namespace recording {

// The process's scheduling level raised for a while: best effort, put back by Restore or at the
// end of the object.
class RaisedProcessPriority {
 public:
  RaisedProcessPriority() = default;
  ~RaisedProcessPriority() { Restore(); }
  RaisedProcessPriority(const RaisedProcessPriority&) = delete;
  RaisedProcessPriority& operator=(const RaisedProcessPriority&) = delete;

  // True when the system gave the higher level; a refusal is written to the disc-creation log.
  bool Raise();
  void Restore();
  bool IsRaised() const { return raised_; }

 private:
  bool raised_ = false;
  int before_ = 0;
};

class TrackWriteRun {
 public:
  struct Options {
    bool raisePriority = false;
    platform::ThreadPriority threadPriority = platform::ThreadPriority::normal;
  };
  // Queues a call for the waiting thread (the progress window's).
  using Post = std::function<void(std::function<void()>)>;
  // Runs once on the waiting thread: WriteTrack's answer and whether the driver called back.
  using Ended = std::function<void(bool written, bool calledBack)>;

  TrackWriteRun(device::TargetDevice& device, Post post, Ended ended, Options options);
  // Waits for the writer; an end not yet delivered is dropped, the priority put back.
  ~TrackWriteRun();
  TrackWriteRun(const TrackWriteRun&) = delete;
  TrackWriteRun& operator=(const TrackWriteRun&) = delete;

  // Gives `source` this run's completion callback, hands it to the device and starts the writer.
  // False when the writer could not be started (nothing was written, the end is not posted).
  bool Start(common::TrackWriterSource source);
  // Waiting thread: whether the end has been delivered.
  bool HasEnded() const;
  // Waits for the writer thread to return (the end may still be queued).
  void Join();

 private:
  struct State;
  std::shared_ptr<State> state_;
  device::TargetDevice& device_;
  Options options_;
  RaisedProcessPriority priority_;
  std::unique_ptr<platform::Thread> writer_;
};

}  // namespace recording
