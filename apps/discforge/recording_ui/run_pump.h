#pragma once
// The recording run's loop while its progress dialog is open (RecordingRunLoop over Qt's event
// loop): it starts the run, delivers the steps the run posts, fires the run's window timers from a
// 20 ms poll until it is stopped, queues the writer's hand-backs, and hands the recorder driver
// its progress callback (WriterProgress), whose readings it passes to the run. It shows nothing;
// the opener (progress_runner) starts it when the dialog opens and stops it when the dialog ends.
//
// User-interface thread, except the driver's progress callback and RunOnUiThread, which only
// store and queue; what is still queued when the pump goes is dropped. The pump outlives the run
// and the driver's writing.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "model/recording/recording_run.h"
#include "model/recording/writer_progress.h"

namespace recording::ui {

class RunPump : public QObject, public RecordingRunLoop {
  Q_OBJECT
 public:
  RunPump();
  // The run this pump drives (made over the pump, so given once both exist).
  void Drive(RecordingRun& run) { run_ = &run; }

  // Starts the run and its timer poll; Stop ends the poll.
  void Start();
  void Stop();

  // ---- RecordingRunLoop ----
  void ScheduleDelivery() override;
  void RunOnUiThread(std::function<void()> call) override;
  bool EventsWaiting() override;
  void PumpEvents() override;
  long WriterCallback(std::uint32_t which) override;

 private:
  void deliver();
  void writerReported();

  RecordingRun* run_ = nullptr;
  QTimer poll_;
  QElapsedTimer pumped_;  // since the last PumpEvents
  WriterProgress writerProgress_;
};

}  // namespace recording::ui
