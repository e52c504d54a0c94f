#pragma once
// Idle processing: when the event loop has nothing left to do, the handler runs with a count that
// starts at 0 and grows while the handler asks for more idle time (answers true); the next event
// from outside (input, a posted event, a timer other than this one) starts the count at 0 again.
// UI thread only; the driver must outlive the event loop it watches or be destroyed first.
#include <QObject>
#include <QTimer>

#include <functional>

namespace ui {

class IdleDriver : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<bool(long count)>;
  explicit IdleDriver(Handler handler, QObject* parent = nullptr);
  ~IdleDriver() override;

  // Runs the handler until it answers false (at most `maxPasses` times); for tests and for
  // callers that want the idle work done now. Answers the number of passes.
  int runNow(int maxPasses = 100);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void aboutToBlock();
  void pass();

  Handler handler_;
  QTimer timer_;
  long count_ = 0;
  bool wanted_ = true;  // some event arrived since the handler last answered false
  bool inPass_ = false;
};

}  // namespace ui
