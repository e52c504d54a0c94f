// Window timers: a set timer ticks until it is killed, setting it again replaces its callback, and
// it goes with its owner; the manual service ticks only when told.
#include <QApplication>
#include <QElapsedTimer>

#include <memory>

#include <gtest/gtest.h>

#include "ui/core/window_timer.h"

namespace ui {
namespace {

// Runs the event loop until `done` or two seconds have passed.
template <typename Pred>
bool pumpUntil(Pred done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 2000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  return done();
}

TEST(WindowTimers, QtTimersTickUntilKilledAndDieWithTheirOwner) {
  auto owner = std::make_unique<QObject>();
  int first = 0, second = 0;
  WindowTimers& timers = windowTimers();
  timers.set(owner.get(), 7, 1, [&] { ++first; });
  timers.set(owner.get(), 7, 1, [&] { ++second; });
  ASSERT_TRUE(pumpUntil([&] { return second >= 2; }));  // periodic, and the newer callback only
  EXPECT_EQ(first, 0);
  // A callback may kill its own timer.
  int once = 0;
  timers.set(owner.get(), 8, 1, [&] {
    ++once;
    windowTimers().kill(owner.get(), 8);
  });
  ASSERT_TRUE(pumpUntil([&] { return once == 1; }));
  timers.kill(owner.get(), 7);
  const int stopped = second;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30) QApplication::processEvents();
  EXPECT_EQ(second, stopped);
  EXPECT_EQ(once, 1);
  timers.set(owner.get(), 9, 1, [&] { ++first; });
  owner.reset();  // its timers go with it
  t.restart();
  while (t.elapsed() < 30) QApplication::processEvents();
  EXPECT_EQ(first, 0);
}

TEST(WindowTimers, ManualTimersTickOnlyWhenTold) {
  QObject owner;
  int ticks = 0;
  {
    ManualWindowTimers manual;
    windowTimers().set(&owner, 13, 500, [&] { ++ticks; });
    EXPECT_TRUE(manual.isSet(&owner, 13));
    EXPECT_EQ(manual.period(&owner, 13), 500u);
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(manual.tick(&owner, 13));
    EXPECT_EQ(ticks, 1);
    windowTimers().kill(&owner, 13);
    EXPECT_FALSE(manual.tick(&owner, 13));
  }
  // The Qt service is back.
  EXPECT_EQ(dynamic_cast<ManualWindowTimers*>(&windowTimers()), nullptr);
}

}  // namespace
}  // namespace ui
