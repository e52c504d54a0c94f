/*
 * Calls a handler with a rising count once the event loop runs out of work. The application-wide
 * filter notes activity, aboutToBlock then starts a zero-interval timer, and each timeout makes
 * one pass, repeated until the handler returns false.
 */
#include "ui/core/idle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

namespace ui {

IdleDriver::IdleDriver(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &IdleDriver::pass);
  if (auto* d = QAbstractEventDispatcher::instance())
    connect(d, &QAbstractEventDispatcher::aboutToBlock, this, &IdleDriver::aboutToBlock);
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

IdleDriver::~IdleDriver() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool IdleDriver::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Timer:
      if (watched == &timer_) break;
      wanted_ = true;
      break;
    // These do not count as activity; otherwise a repaint requested by the handler would bring on
    // another round of passes, without end.
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::MetaCall: break;
    default:
      if (!inPass_) {
        if (!wanted_) count_ = 0;
        wanted_ = true;
      }
      break;
  }
  return false;
}

void IdleDriver::aboutToBlock() {
  if (wanted_ && !timer_.isActive() && !inPass_) timer_.start();
}

void IdleDriver::pass() {
  if (inPass_) return;
  inPass_ = true;
  bool more = handler_(count_++);
  inPass_ = false;
  if (more) {
    timer_.start();
  } else {
    wanted_ = false;
    count_ = 0;
  }
}

int IdleDriver::runNow(int maxPasses) {
  int n = 0;
  // The flag keeps timer passes from entering the handler meanwhile. The local count leaves the
  // timer's own series where it was.
  inPass_ = true;
  long count = 0;
  while (n < maxPasses) {
    ++n;
    if (!handler_(count++)) break;
  }
  inPass_ = false;
  return n;
}

}  // namespace ui
