#pragma once
// Window timers by owner and number, as windows set and kill them: a set timer ticks every period
// until it is killed or its owner goes. The program's service runs QTimers; tests install
// ManualWindowTimers and tick timers by hand. UI thread only.
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class QTimer;

namespace ui {

class WindowTimers {
 public:
  virtual ~WindowTimers() = default;
  // (Re)starts timer `id` of `owner`; a timer set again keeps only the newest callback.
  virtual void set(QObject* owner, unsigned id, unsigned periodMs, std::function<void()> tick) = 0;
  virtual void kill(QObject* owner, unsigned id) = 0;
};

// The installed service (QTimers unless replaced); nullptr restores the QTimer one.
WindowTimers& windowTimers();
void setWindowTimers(WindowTimers* service);

class QtWindowTimers : public WindowTimers {
 public:
  QtWindowTimers();
  ~QtWindowTimers() override;
  void set(QObject* owner, unsigned id, unsigned periodMs, std::function<void()> tick) override;
  void kill(QObject* owner, unsigned id) override;

 private:
  struct Entry {
    std::unique_ptr<QTimer> timer;
    std::function<void()> fn;
  };
  std::map<std::pair<QObject*, unsigned>, Entry> timers_;
};

// For tests: installs itself; timers tick only through tick().
class ManualWindowTimers : public WindowTimers {
 public:
  ManualWindowTimers();
  ~ManualWindowTimers() override;
  void set(QObject* owner, unsigned id, unsigned periodMs, std::function<void()> tick) override;
  void kill(QObject* owner, unsigned id) override;
  bool isSet(QObject* owner, unsigned id) const { return timers_.count({owner, id}) != 0; }
  // The period of a set timer, 0 when none is set.
  unsigned period(QObject* owner, unsigned id) const;
  // Runs the timer's callback once; false when it is not set.
  bool tick(QObject* owner, unsigned id);

 private:
  struct Timer {
    unsigned period;
    std::function<void()> fn;
  };
  WindowTimers* previous_;
  std::map<std::pair<QObject*, unsigned>, Timer> timers_;
};

}  // namespace ui
