/*
 * Runs the two thread loops that pass bytes through the ring and keeps their shared state
 * consistent. Each loop picks a region while holding one section shared by all instances, calls
 * Produce or Consume outside it, then takes it again to commit the bytes used. The data_ event
 * wakes the consumer and space_ wakes the producer, and the status words are checked again after a
 * wait, so an error or stop on one side also ends the other.
 */
#include "model/engine/asynch_io_mgr.h"

#include <new>

#include "platform/core/thread.h"

namespace engine {
namespace {

// Guards the statuses, positions and fill level of every instance.
platform::CriticalSection& sharedSection() {
  static platform::CriticalSection cs;
  return cs;
}

// The priority steps are the platform's thread levels; values between them take the nearer level
// below, and the platform maps the level to the scheduler (keeping it when the system refuses).
void applyPriority(int priority, const char* name) {
  using platform::ThreadPriority;
  ThreadPriority level = ThreadPriority::normal;
  if (priority <= -15)
    level = ThreadPriority::idle;
  else if (priority <= -2)
    level = ThreadPriority::lowest;
  else if (priority == -1)
    level = ThreadPriority::belowNormal;
  else if (priority == 1)
    level = ThreadPriority::aboveNormal;
  else if (priority >= 15)
    level = ThreadPriority::timeCritical;
  else if (priority >= 2)
    level = ThreadPriority::highest;
  platform::setCurrentThreadName(name);
  (void)platform::setCurrentThreadPriority(level);
}

}  // namespace

// A failed allocation does not throw but leaves the object unusable, and Start then refuses. A
// ring of 1000 bytes gets the marks 500 and 100.
CAsynchIoMgr::CAsynchIoMgr(std::uint32_t size) : size_(size), highMark_(size / 2), lowMark_(size / 10) {
  buffer_.reset(new (std::nothrow) std::uint8_t[size]);
  if (!buffer_ || size == 0) usable_ = false;
  read_ = write_ = buffer_.get();
  end_ = buffer_ ? buffer_.get() + size : nullptr;
}

CAsynchIoMgr::~CAsynchIoMgr() {
  // A subclass is already gone here: its threads must have ended (see the header). This only
  // makes sure no thread outlives the ring.
  if (producer_.joinable() || consumer_.joinable()) Stop(true);
}

bool CAsynchIoMgr::Start() {
  if (!usable_) return false;
  // Threads of an earlier run must be joined first: assigning to a joinable std::thread terminates
  // the program.
  joinThreads();
  {
    platform::Lock lock(sharedSection());
    read_ = write_ = buffer_.get();
    filled_ = 0;
    producerStatus_ = consumerStatus_ = kRunning;
  }
  // The events get their starting state before either thread exists; a later reset could wipe out
  // a signal already given.
  space_.Set();
  data_.ResetEvent();
  producerDone_.ResetEvent();
  consumerDone_.ResetEvent();
  producer_ = std::thread([this] {
    applyPriority(priority_, "df-producer");
    producerMain();
  });
  consumer_ = std::thread([this] {
    applyPriority(priority_, "df-consumer");
    consumerMain();
  });
  return true;
}

bool CAsynchIoMgr::IsFinished() const { return producerDone_.IsSet() && consumerDone_.IsSet(); }

void CAsynchIoMgr::WaitForEnd() {
  producerDone_.Wait();
  consumerDone_.Wait();
  // ThreadEnded runs after the done events are set, so only the join guarantees that it has
  // returned.
  joinThreads();
}

void CAsynchIoMgr::Stop(bool wait) {
  {
    platform::Lock lock(sharedSection());
    producerStatus_ = kStopped;
    consumerStatus_ = kStopped;
    // Either thread may be asleep, so both events are set. A thread inside Produce or Consume
    // notices the stop only once that call returns.
    space_.Set();
    data_.Set();
  }
  if (wait) WaitForEnd();
}

void CAsynchIoMgr::joinThreads() {
  std::lock_guard<std::mutex> lock(joinMutex_);
  if (producer_.joinable()) producer_.join();
  if (consumer_.joinable()) consumer_.join();
}

std::uint32_t CAsynchIoMgr::GetProducerStatus() const {
  platform::Lock lock(sharedSection());
  return producerStatus_;
}

std::uint32_t CAsynchIoMgr::GetConsumerStatus() const {
  platform::Lock lock(sharedSection());
  return consumerStatus_;
}

// The callers below hold the shared section.
CAsynchIoMgr::Region CAsynchIoMgr::freeRegion() {
  // In a ring of 100 with read at 20 and write at 80, this gives the 20 bytes up to the end; after
  // the wrap, write at 0 gives the 20 bytes before read. Equal pointers mean empty or full, and
  // filled_ decides which.
  Region r{write_, 0, 0};
  if (read_ < write_) {
    r.length = static_cast<std::uint32_t>(end_ - write_);
  } else if (read_ > write_) {
    r.length = static_cast<std::uint32_t>(read_ - write_);
  } else if (filled_ == 0) {
    r.length = static_cast<std::uint32_t>(end_ - write_);
  } else {
    // The consumer needs the section to commit, so the signal for space it frees later comes after
    // this reset and is not lost.
    space_.ResetEvent();  // full
  }
  return r;
}

CAsynchIoMgr::Region CAsynchIoMgr::dataRegion() {
  Region r{read_, 0, 0};
  if (read_ != write_ || filled_ != 0)
    r.length = static_cast<std::uint32_t>((read_ < write_ ? write_ : end_) - read_);
  else
    data_.ResetEvent();  // empty
  return r;
}

bool CAsynchIoMgr::commitProduced(std::uint32_t used) {
  if (used == 0) return false;
  write_ += used;
  if (write_ >= end_) write_ = buffer_.get();
  filled_ += used;
  // Waking only from the high mark on lets the consumer work in long runs instead of waking for
  // every small piece.
  return filled_ >= highMark_;
}

bool CAsynchIoMgr::commitConsumed(std::uint32_t used) {
  if (used == 0) return false;
  read_ += used;
  if (read_ >= end_) read_ = buffer_.get();
  filled_ -= used;
  return true;
}

bool CAsynchIoMgr::producerMayRun() const { return producerStatus_ == kRunning && consumerStatus_ == kRunning; }

bool CAsynchIoMgr::consumerMayRun() const {
  // After the producer ends, even with an error, the consumer still drains what is in the ring.
  return consumerStatus_ == kRunning && (producerStatus_ == kRunning || filled_ > 0);
}

bool CAsynchIoMgr::consumerMustWait() const {
  return consumerMayRun() && producerStatus_ == kRunning && filled_ < lowMark_;
}

void CAsynchIoMgr::producerMain() {
  for (;;) {
    Region r;
    {
      platform::Lock lock(sharedSection());
      if (!producerMayRun()) break;
      r = freeRegion();
    }
    bool run = true;
    while (r.length == 0) {
      space_.Wait();
      platform::Lock lock(sharedSection());
      if (!producerMayRun()) {
        run = false;
        break;
      }
      r = freeRegion();
    }
    if (!run) break;
    const int answer = Produce(r);
    bool wake = false;
    {
      platform::Lock lock(sharedSection());
      if (r.used > r.length) r.used = r.length;
      if (answer == kContinue) {
        wake = commitProduced(r.used);
      } else if (answer == kLastData) {
        // The status and the last bytes change under one lock, so the consumer cannot see the end
        // of data without them.
        producerStatus_ = kEndOfData;
        wake = commitProduced(r.used);
      } else {
        producerStatus_ = kError;
      }
    }
    // Signalled outside the section: a consumer woken on this processor would otherwise preempt
    // the producer only to wait for the section it still holds. A late signal is only a spurious
    // wake, which the waits re-check.
    if (wake) data_.Set();
  }
  {
    platform::Lock lock(sharedSection());
    // The rest may lie below the high mark, where no commit signals; without this the consumer
    // could sleep forever.
    data_.Set();
  }
  producerDone_.Set();
  ThreadEnded();
}

void CAsynchIoMgr::consumerMain() {
  for (;;) {
    Region r;
    bool mustWait = false;
    {
      platform::Lock lock(sharedSection());
      if (!consumerMayRun()) break;
      r = dataRegion();
      mustWait = consumerMustWait();
    }
    while (mustWait) {
      data_.Wait();
      platform::Lock lock(sharedSection());
      r = dataRegion();
      mustWait = consumerMustWait();
    }
    {
      platform::Lock lock(sharedSection());
      // A wake can find the ring empty. Going back to the top lets consumerMayRun decide whether
      // to end.
      if (r.length == 0 || !consumerMayRun()) continue;
    }
    const int answer = Consume(r);
    bool wake = false;
    {
      platform::Lock lock(sharedSection());
      if (r.used > r.length) r.used = r.length;
      if (answer == kContinue) {
        wake = commitConsumed(r.used);
      } else {
        consumerStatus_ = kError;
        // A producer waiting on a full ring must wake to see the consumer's error and end.
        space_.Set();
      }
    }
    if (wake) space_.Set();
  }
  consumerDone_.Set();
  ThreadEnded();
}

}  // namespace engine
