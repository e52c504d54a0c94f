/*
 * Keeps window timers in maps keyed by owner and number, behind one replaceable service:
 * windowTimers() hands out the installed one, or else a QTimer-based one built on first need. The
 * QTimer service ticks from the event loop, the manual one only when its tick() is called; both
 * copy the callback out of the map before running it. A manual service installs itself when built
 * and puts the former one back when destroyed, so nested ones must go in reverse order.
 */
#include "ui/core/window_timer.h"

#include <QTimer>

namespace ui {

namespace {
WindowTimers* installedTimers = nullptr;
}  // namespace

WindowTimers& windowTimers() {
  static QtWindowTimers qtTimers;
  return installedTimers ? *installedTimers : qtTimers;
}

void setWindowTimers(WindowTimers* service) { installedTimers = service; }

QtWindowTimers::QtWindowTimers() = default;
QtWindowTimers::~QtWindowTimers() = default;

void QtWindowTimers::set(QObject* owner, unsigned id, unsigned periodMs, std::function<void()> tick) {
  const auto key = std::make_pair(owner, id);
  Entry& e = timers_[key];
  // The QTimer and its connections are made once per key; setting the timer again swaps the
  // callback and restarts the period.
  if (!e.timer) {
    e.timer = std::make_unique<QTimer>();
    // A timer dies with its owner, as a window's timers do.
    QObject::connect(owner, &QObject::destroyed, e.timer.get(), [this, key] { timers_.erase(key); });
    QObject::connect(e.timer.get(), &QTimer::timeout, owner, [this, key] {
      auto it = timers_.find(key);
      if (it == timers_.end()) return;
      auto fn = it->second.fn;  // the callback may kill or reset its own timer
      fn();
    });
  }
  e.fn = std::move(tick);
  e.timer->start(int(periodMs));
}

void QtWindowTimers::kill(QObject* owner, unsigned id) {
  auto it = timers_.find({owner, id});
  // The entry stays in the map, so a later set() reuses its QTimer and connections.
  if (it != timers_.end()) it->second.timer->stop();
}

ManualWindowTimers::ManualWindowTimers() : previous_(installedTimers) { installedTimers = this; }
ManualWindowTimers::~ManualWindowTimers() { installedTimers = previous_; }

void ManualWindowTimers::set(QObject* owner, unsigned id, unsigned periodMs, std::function<void()> tick) {
  timers_[{owner, id}] = Timer{periodMs, std::move(tick)};
}

void ManualWindowTimers::kill(QObject* owner, unsigned id) { timers_.erase({owner, id}); }

unsigned ManualWindowTimers::period(QObject* owner, unsigned id) const {
  auto it = timers_.find({owner, id});
  return it == timers_.end() ? 0 : it->second.period;
}

bool ManualWindowTimers::tick(QObject* owner, unsigned id) {
  auto it = timers_.find({owner, id});
  if (it == timers_.end()) return false;
  auto fn = it->second.fn;  // the callback may kill its own timer
  fn();
  return true;
}

}  // namespace ui
