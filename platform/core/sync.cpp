#include "platform/core/sync.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace platform {

// One per thread, reused by every wait of that thread. Objects that hand it a signal and clocks
// that move lock `m`; lock order is object, then sleeper, then clock.
struct Sleeper : std::enable_shared_from_this<Sleeper> {
  std::mutex m;
  std::condition_variable cv;
  // All guarded by m.
  bool waiting = false;       // a wait-any that no object has answered yet
  int fired = -1;             // the index the answer came from
  bool recheck = false;       // a wait-all is asked to look at its objects again
  std::uint64_t notices = 0;  // every reason given to wake (signals, rechecks, clock moves)
  // Wake-ups decided under `m` but sent after it is released, so the woken thread does not run
  // straight into a held lock. A new wait, and the end of the thread, first let them land.
  std::atomic<int> inflight{0};

  // Blocks rather than spins: the waker may have been preempted between its two steps.
  void settle() const {
    for (int v; (v = inflight.load(std::memory_order_acquire)) != 0;) inflight.wait(v, std::memory_order_acquire);
  }
  ~Sleeper() { settle(); }
};

struct WaitNode {
  WaitNode* prev = nullptr;
  WaitNode* next = nullptr;
  Sleeper* sleeper = nullptr;
  int index = 0;
  bool all = false;
  // Written under the object's mutex; a waiter that finds it cleared knows the object is done
  // with the node and need not take the object's lock again.
  std::atomic<bool> linked{false};
};

// The sleepers one signal decided to wake, woken once the object's lock is released. Each is held
// until its wake-up is sent, so a thread that ends meanwhile lets its sleeper go without waiting for
// this sender, which may be a thread of idle priority that the waker's own load keeps from running.
class Wakeups {
 public:
  Wakeups() = default;
  Wakeups(const Wakeups&) = delete;
  Wakeups& operator=(const Wakeups&) = delete;
  ~Wakeups() { send(); }
  void add(Sleeper& s) {  // with s.m held
    s.inflight.fetch_add(1, std::memory_order_relaxed);
    if (count_ < few_.size())
      few_[count_++] = s.shared_from_this();
    else
      more_.push_back(s.shared_from_this());
  }
  void send() {
    for (std::size_t i = 0; i < count_; ++i) {
      notify(*few_[i]);
      few_[i].reset();
    }
    for (const std::shared_ptr<Sleeper>& s : more_) notify(*s);
    count_ = 0;
    more_.clear();
  }

 private:
  static void notify(Sleeper& s) {
    s.cv.notify_one();
    if (s.inflight.fetch_sub(1, std::memory_order_release) == 1) s.inflight.notify_all();
  }
  std::array<std::shared_ptr<Sleeper>, 4> few_{};
  std::size_t count_ = 0;
  std::vector<std::shared_ptr<Sleeper>> more_;
};

namespace {

std::atomic<std::uint64_t> spuriousWakeups{0};

// The thread's sleeper. The main thread's thread_locals die before static destructors run, and
// those may still wait (a driver closing a drive at exit): they get a sleeper of their own, kept
// by `hold` for the wait.
thread_local bool sleeperGone = false;  // trivially destructible: readable after the slot dies

struct SleeperSlot {
  std::shared_ptr<Sleeper> sleeper = std::make_shared<Sleeper>();
  ~SleeperSlot() { sleeperGone = true; }
};

Sleeper& currentSleeper(std::shared_ptr<Sleeper>& hold) {
  if (!sleeperGone) {
    thread_local SleeperSlot slot;
    return *slot.sleeper;
  }
  hold = std::make_shared<Sleeper>();
  return *hold;
}

std::uint64_t deadlineFor(const Clock& clock, std::uint32_t ms) {
  return ms == kInfinite ? Clock::kNoDeadline : clock.tickMs() + ms;
}

}  // namespace

struct WaitAccess {
  static std::mutex& mutex(Waitable& w) { return w.m_; }
  static bool signalled(const Waitable& w) { return w.signalledLocked(); }
  static void take(Waitable& w) { w.takeLocked(); }

  static void link(Waitable& w, WaitNode& n) {
    n.prev = w.last_;
    n.next = nullptr;
    if (w.last_)
      w.last_->next = &n;
    else
      w.first_ = &n;
    w.last_ = &n;
    n.linked = true;
  }
  static void unlink(Waitable& w, WaitNode& n) {
    if (n.prev)
      n.prev->next = n.next;
    else
      w.first_ = n.next;
    if (n.next)
      n.next->prev = n.prev;
    else
      w.last_ = n.prev;
    n.prev = n.next = nullptr;
    n.linked.store(false, std::memory_order_release);
  }
  static void unlinkAll(std::span<Waitable* const> objects, std::span<WaitNode> nodes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!nodes[i].linked.load(std::memory_order_acquire)) continue;
      std::lock_guard g(objects[i]->m_);
      if (nodes[i].linked.load(std::memory_order_relaxed)) unlink(*objects[i], nodes[i]);
    }
  }

  // With w's mutex held; the sleepers chosen are woken when `wakeups` is sent.
  static void wake(Waitable& w, Wakeups& wakeups) {
    WaitNode* n = w.first_;
    while (n) {
      WaitNode* next = n->next;
      Sleeper& s = *n->sleeper;
      {
        std::lock_guard g(s.m);
        if (n->all) {
          s.recheck = true;
          ++s.notices;
          wakeups.add(s);
          n = next;
          continue;
        }
        if (s.waiting) {
          if (!w.signalledLocked()) return;
          w.takeLocked();
          s.waiting = false;
          s.fired = n->index;
          ++s.notices;
          wakeups.add(s);
        }
      }
      // Answered (here or by another object) or gone: it needs no more signals from here. Unlinked
      // only once the sleeper's mutex is released: a waiter that finds its node unlinked returns
      // without this object's mutex, and its thread may then end and free the sleeper.
      unlink(w, *n);
      n = next;
    }
  }

  // `nodes` holds one node per object, for the wait's lifetime.
  static int waitAny(std::span<Waitable* const> objects, std::span<WaitNode> nodes, std::uint32_t ms) {
    const Clock& clock = Clock::current();
    return waitAnyUntil(objects, nodes, clock, ms == 0 ? 0 : deadlineFor(clock, ms));
  }

  static int waitAnyUntil(std::span<Waitable* const> objects, std::span<WaitNode> nodes, const Clock& clock,
                          std::uint64_t deadline) {
    // An object already signalled is taken without the sleeper, so a wait that need not block
    // never waits for wake-ups still on their way to it.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      std::lock_guard g(objects[i]->m_);
      if (objects[i]->signalledLocked()) {
        objects[i]->takeLocked();
        return static_cast<int>(i);
      }
    }
    if (deadline != Clock::kNoDeadline && clock.tickMs() >= deadline) return kWaitTimeout;
    std::shared_ptr<Sleeper> hold;
    Sleeper& s = currentSleeper(hold);
    s.settle();
    std::size_t registered = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      Waitable& w = *objects[i];
      std::lock_guard g(w.m_);
      std::lock_guard sg(s.m);
      if (i == 0) {
        s.waiting = true;
        s.fired = -1;
      } else if (!s.waiting) {
        break;  // an object already on the list answered
      }
      if (w.signalledLocked()) {
        w.takeLocked();
        s.waiting = false;
        s.fired = static_cast<int>(i);
        break;
      }
      nodes[i].sleeper = &s;
      nodes[i].index = static_cast<int>(i);
      nodes[i].all = false;
      link(w, nodes[i]);
      registered = i + 1;
    }
    int result;
    {
      std::unique_lock lk(s.m);
      while (s.waiting) {
        const std::uint64_t before = s.notices;
        const bool late = clock.waitUntil(s, lk, deadline);
        if (!s.waiting) break;
        if (late) {
          s.waiting = false;
          break;
        }
        if (s.notices == before) spuriousWakeups.fetch_add(1, std::memory_order_relaxed);
      }
      result = s.fired;
    }
    unlinkAll(objects, nodes, registered);
    return result >= 0 ? result : kWaitTimeout;
  }

  static int waitAll(std::span<Waitable* const> objects, std::uint32_t ms) {
    // Locks are taken in address order, so two wait-alls over the same objects cannot deadlock.
    std::array<Waitable*, kMaximumWaitObjects> order{};
    std::copy(objects.begin(), objects.end(), order.begin());
    auto sorted = std::span(order.data(), objects.size());
    std::sort(sorted.begin(), sorted.end(), std::less<Waitable*>());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return kWaitFailed;
    auto lockAll = [&] {
      for (Waitable* w : sorted) w->m_.lock();
    };
    auto unlockAll = [&] {
      for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) (*it)->m_.unlock();
    };

    const Clock& clock = Clock::current();
    const std::uint64_t deadline = ms == 0 ? 0 : deadlineFor(clock, ms);
    std::shared_ptr<Sleeper> hold;
    Sleeper& s = currentSleeper(hold);
    s.settle();
    std::array<WaitNode, kMaximumWaitObjects> nodes;
    bool registered = false;
    int result = kWaitTimeout;
    for (;;) {
      lockAll();
      bool all = true;
      for (Waitable* w : sorted) all = all && w->signalledLocked();
      if (all) {
        for (Waitable* w : sorted) w->takeLocked();
        unlockAll();
        result = 0;
        break;
      }
      if (ms == 0) {
        unlockAll();
        break;
      }
      if (!registered) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
          nodes[i].sleeper = &s;
          nodes[i].index = static_cast<int>(i);
          nodes[i].all = true;
          link(*objects[i], nodes[i]);
        }
        registered = true;
      }
      std::unique_lock lk(s.m);
      s.recheck = false;  // still under the objects' locks: a signal from now on asks again
      unlockAll();
      bool late = false;
      while (!s.recheck && !late) {
        const std::uint64_t before = s.notices;
        late = clock.waitUntil(s, lk, deadline);
        if (!s.recheck && !late && s.notices == before) spuriousWakeups.fetch_add(1, std::memory_order_relaxed);
      }
      if (!s.recheck) break;  // timed out with nothing new to look at
    }
    if (registered) unlinkAll(objects, nodes, objects.size());
    return result;
  }
};

bool Waitable::Wait(std::uint32_t ms) {
  Waitable* self = this;
  WaitNode node;
  return WaitAccess::waitAny(std::span<Waitable* const>(&self, 1), std::span<WaitNode>(&node, 1), ms) == 0;
}

bool Waitable::WaitUntil(std::uint64_t deadlineMs) {
  Waitable* self = this;
  WaitNode node;
  return WaitAccess::waitAnyUntil(std::span<Waitable* const>(&self, 1), std::span<WaitNode>(&node, 1), Clock::current(),
                                  deadlineMs) == 0;
}

void Event::Set() {
  Wakeups wakeups;
  std::lock_guard g(m_);
  set_ = true;
  // Before the waiters hear of it: one that returns may free the event.
  if (manual_) shown_.store(true, std::memory_order_release);
  WaitAccess::wake(*this, wakeups);
}

void Event::ResetEvent() {
  std::lock_guard g(m_);
  set_ = false;
  shown_.store(false, std::memory_order_release);
}

void Event::Pulse() {
  Wakeups wakeups;
  std::lock_guard g(m_);
  set_ = true;
  shown_.store(false, std::memory_order_release);
  WaitAccess::wake(*this, wakeups);
  set_ = false;
}

bool Event::IsSet() const {
  if (manual_) return shown_.load(std::memory_order_acquire);
  std::lock_guard g(m_);
  return set_;
}

Semaphore::Semaphore(std::uint32_t initial, std::uint32_t maximum)
    : maximum_(maximum ? maximum : 1), count_(std::min(initial, maximum_)) {}

bool Semaphore::Release(std::uint32_t n, std::uint32_t* previous) {
  Wakeups wakeups;
  std::lock_guard g(m_);
  if (n == 0 || n > maximum_ - count_) return false;
  if (previous) *previous = count_;
  count_ += n;
  WaitAccess::wake(*this, wakeups);
  return true;
}

std::uint32_t Semaphore::Count() const {
  std::lock_guard g(m_);
  return count_;
}

int WaitForMultiple(std::span<Waitable* const> objects, bool waitAll, std::uint32_t ms) {
  if (objects.empty() || objects.size() > kMaximumWaitObjects) return kWaitFailed;
  for (Waitable* w : objects)
    if (!w) return kWaitFailed;
  if (waitAll) return WaitAccess::waitAll(objects, ms);
  std::array<WaitNode, kMaximumWaitObjects> nodes;
  return WaitAccess::waitAny(objects, nodes, ms);
}

namespace {
template <class T>
int waitForMultipleOf(std::span<T* const> objects, bool waitAll, std::uint32_t ms) {
  if (objects.size() > kMaximumWaitObjects) return kWaitFailed;
  std::array<Waitable*, kMaximumWaitObjects> base{};
  std::copy(objects.begin(), objects.end(), base.begin());
  return WaitForMultiple(std::span<Waitable* const>(base.data(), objects.size()), waitAll, ms);
}
}  // namespace

int WaitForMultiple(std::span<Event* const> events, bool waitAll, std::uint32_t ms) {
  return waitForMultipleOf(events, waitAll, ms);
}

int WaitForMultiple(std::span<Semaphore* const> semaphores, bool waitAll, std::uint32_t ms) {
  return waitForMultipleOf(semaphores, waitAll, ms);
}

std::uint64_t SpuriousWakeupCount() { return spuriousWakeups.load(); }

// ---- clocks

std::chrono::system_clock::time_point Clock::now() const { return std::chrono::system_clock::now(); }

std::uint64_t Clock::tickMs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void Clock::sleepMs(std::uint32_t ms) const { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool Clock::waitUntil(Sleeper& sleeper, std::unique_lock<std::mutex>& held, std::uint64_t deadlineMs) const {
  if (deadlineMs == kNoDeadline) {
    sleeper.cv.wait(held);
    return false;
  }
  const std::uint64_t now = tickMs();
  if (now >= deadlineMs) return true;
  return sleeper.cv.wait_for(held, std::chrono::milliseconds(deadlineMs - now)) == std::cv_status::timeout;
}

namespace {
Clock systemClock;
std::atomic<Clock*> currentClock{&systemClock};
}  // namespace

Clock& Clock::current() { return *currentClock.load(); }
void Clock::set(Clock* clock) { currentClock.store(clock ? clock : &systemClock); }

ManualClock::ManualClock(std::uint64_t startMs) : ticks_(startMs) {}

ManualClock::~ManualClock() = default;

std::chrono::system_clock::time_point ManualClock::now() const {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(tickMs()));
}

std::uint64_t ManualClock::tickMs() const {
  std::lock_guard g(m_);
  return ticks_;
}

void ManualClock::sleepMs(std::uint32_t ms) const {
  std::shared_ptr<Sleeper> hold;
  Sleeper& s = currentSleeper(hold);
  const std::uint64_t deadline = tickMs() + ms;
  std::unique_lock lk(s.m);
  while (!waitUntil(s, lk, deadline)) {
  }
}

bool ManualClock::waitUntil(Sleeper& sleeper, std::unique_lock<std::mutex>& held, std::uint64_t deadlineMs) const {
  if (deadlineMs == kNoDeadline) {
    sleeper.cv.wait(held);
    return false;
  }
  {
    // Checked and registered at once: a move after this finds the sleeper on the list, and can
    // only reach it once it sleeps.
    std::lock_guard g(m_);
    if (ticks_ >= deadlineMs) return true;
    sleepers_.push_back(sleeper.shared_from_this());
  }
  sleeper.cv.wait(held);
  std::lock_guard g(m_);
  auto it = std::find_if(sleepers_.begin(), sleepers_.end(), [&](const auto& p) { return p.get() == &sleeper; });
  if (it != sleepers_.end()) sleepers_.erase(it);
  return ticks_ >= deadlineMs;
}

void ManualClock::advance(std::uint64_t ms) {
  {
    std::lock_guard g(m_);
    ticks_ += ms;
  }
  wakeSleepers();
}

void ManualClock::setTickMs(std::uint64_t ms) {
  {
    std::lock_guard g(m_);
    ticks_ = ms;
  }
  wakeSleepers();
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard g(m_);
  return sleepers_.size();
}

void ManualClock::wakeSleepers() {
  std::vector<std::shared_ptr<Sleeper>> woken;
  {
    std::lock_guard g(m_);
    woken = sleepers_;
  }
  // Not under m_: a sleeper holds its own lock while it takes m_.
  for (const auto& s : woken) {
    std::lock_guard g(s->m);
    ++s->notices;
    s->cv.notify_all();
  }
}

}  // namespace platform
