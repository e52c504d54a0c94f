// The recording run's loop over Qt's event loop.
#include "apps/discforge/recording_ui/run_pump.h"

#include <QCoreApplication>
#include <QPointer>

namespace recording::ui {

RunPump::RunPump()
    : writerProgress_([this] {
        // The driver's thread: only queued.
        QMetaObject::invokeMethod(
            this, [this] { writerReported(); }, Qt::QueuedConnection);
      }) {
  poll_.setInterval(20);
  connect(&poll_, &QTimer::timeout, this, [this] {
    if (run_) run_->PollTimers();
  });
}

void RunPump::Start() {
  if (!run_) return;
  run_->Start();
  poll_.start();
}

void RunPump::Stop() { poll_.stop(); }

void RunPump::ScheduleDelivery() {
  QMetaObject::invokeMethod(
      this, [this] { deliver(); }, Qt::QueuedConnection);
}

void RunPump::deliver() {
  if (run_) run_->DeliverPending();
}

void RunPump::RunOnUiThread(std::function<void()> call) {
  // The pump may be gone by the time a late hand-back arrives: QPointer notices.
  QPointer<RunPump> pump = this;
  QMetaObject::invokeMethod(
      this,
      [pump, call = std::move(call)] {
        if (pump) call();
      },
      Qt::QueuedConnection);
}

// The window has not seen its events for a while (Stop and repaints). An always-running poll is
// no waiting message: a copy that works between messages would otherwise never copy anything.
bool RunPump::EventsWaiting() { return !pumped_.isValid() || pumped_.elapsed() >= 50; }

void RunPump::PumpEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  pumped_.restart();
}

long RunPump::WriterCallback(std::uint32_t which) {
  // What the recorder reports reaches the run through this pump.
  if (which == 0) return static_cast<long>(WriterProgress::CallbackHandle());
  if (which == 1) return static_cast<long>(writerProgress_.ContextHandle());
  return 0;
}

void RunPump::writerReported() {
  const WriterProgress::Reading reading = writerProgress_.Take();
  if (run_) run_->WriterReported(reading);
}

}  // namespace recording::ui
