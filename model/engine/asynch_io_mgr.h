#pragma once
// Moves a stream of bytes from a producer to a consumer through one ring buffer, each side on a
// thread of its own, so that a slow reader and a writer overlap. A subclass fills (Produce) and
// empties (Consume) regions of the ring; the base owns the ring, the threads, the events, the fill
// level and the stop protocol.
//
// Order of use: construct, check IsUsable, set the priority, Start, then WaitForEnd or poll
// IsFinished; Stop(true) abandons. Destroy only after both threads ended (the destructor stops and
// waits). Start, Stop, WaitForEnd and the destructor belong to one controlling thread; Produce
// runs on the producer thread and Consume on the consumer thread.
//
// Once it has to wait, the consumer sleeps until half the ring is filled or the producer ended,
// then consumes until less than a tenth is left (after the producer's end: until it is empty).
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/sync.h"

namespace engine {

class CAsynchIoMgr {
 public:
  // One contiguous piece of the ring; a region never wraps.
  struct Region {
    std::uint8_t* start = nullptr;
    std::uint32_t length = 0;  // bytes available
    std::uint32_t used = 0;    // bytes the operation produced or consumed
  };
  enum Status : std::uint32_t { kRunning = 0, kError = 1, kEndOfData = 2, kStopped = 3 };
  // Answers of Produce and Consume.
  static constexpr int kContinue = 0;
  static constexpr int kLastData = 1;  // Produce only

  explicit CAsynchIoMgr(std::uint32_t size);
  virtual ~CAsynchIoMgr();
  CAsynchIoMgr(const CAsynchIoMgr&) = delete;
  CAsynchIoMgr& operator=(const CAsynchIoMgr&) = delete;

  virtual bool IsUsable() const { return usable_; }
  // Resets the ring and starts the producer, then the consumer. False when not usable.
  virtual bool Start();
  virtual bool IsFinished() const;
  virtual void WaitForEnd();
  virtual void Stop(bool wait);

  // Fill up to region.length bytes at region.start and set used: kContinue, kLastData, or any
  // other value for an error.
  virtual int Produce(Region& region) = 0;
  // Take up to region.length bytes and set used: kContinue, or any other value for an error.
  virtual int Consume(Region& region) = 0;

  // Runs on the producer and on the consumer thread as each ends (after IsFinished may have
  // become true), so a waiter can wake at once rather than at its next poll.
  virtual void ThreadEnded() {}

  std::uint32_t GetProducerStatus() const;
  std::uint32_t GetConsumerStatus() const;
  std::uint32_t GetSize() const { return size_; }
  // The priority of both threads, in the system's thread-priority steps (-15 idle ... 0 normal
  // ... 15 time-critical); applied at Start.
  void SetThreadPriority(int priority) { priority_ = priority; }
  int GetThreadPriority() const { return priority_; }

 private:
  void producerMain();
  void consumerMain();
  Region freeRegion();
  Region dataRegion();
  // True when the other side is to be woken (after the shared section is left).
  bool commitProduced(std::uint32_t used);
  bool commitConsumed(std::uint32_t used);
  bool producerMayRun() const;
  bool consumerMayRun() const;
  bool consumerMustWait() const;
  void joinThreads();

  bool usable_ = true;
  std::uint32_t producerStatus_ = kRunning;
  std::uint32_t consumerStatus_ = kRunning;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint8_t* write_ = nullptr;
  std::uint8_t* read_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::uint32_t size_;
  std::uint32_t filled_ = 0;
  std::uint32_t highMark_;
  std::uint32_t lowMark_;
  int priority_ = 0;
  std::thread producer_;
  std::thread consumer_;
  std::mutex joinMutex_;
  platform::Event space_{platform::Event::Reset::automatic, true};
  platform::Event data_{platform::Event::Reset::automatic, false};
  platform::Event producerDone_{platform::Event::Reset::manual, false};
  platform::Event consumerDone_{platform::Event::Reset::manual, false};
};

}  // namespace engine
