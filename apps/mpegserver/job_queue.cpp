/*
 * Runs submitted work on one background thread and keeps a record per job that callers can poll or
 * remove. Submit queues the work and adds its record, run takes the front entry and stores the
 * outcome, and Status and Remove see only the records of the owner they are given. One mutex
 * guards the records, the queue and the flags.
 */
#include "apps/mpegserver/job_queue.h"

#include <algorithm>

namespace mpegserver {

JobQueue::JobQueue() : worker_([this] { run(); }) {}

JobQueue::~JobQueue() {
  {
    // Setting the flag under the lock keeps the worker from missing the wake-up between testing
    // its condition and going to sleep.
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::int32_t JobQueue::Submit(const std::string& owner, Work work) {
  // An empty function yields false here, so its job ends as failed instead of throwing.
  return Submit(owner, ProgressWork([w = std::move(work)](const std::function<void(int)>&) { return w && w(); }));
}

std::int32_t JobQueue::Submit(const std::string& owner, ProgressWork work) {
  std::int32_t number = 0;
  {
    // Record and queue entry appear under one lock, so the worker cannot take a job that has no
    // record yet.
    std::lock_guard<std::mutex> hold(lock_);
    number = next_++;
    jobs_[number] = Job{owner};
    waiting_.emplace_back(number, std::move(work));
  }
  wake_.notify_all();
  return number;
}

std::string JobQueue::Status(const std::string& owner, std::int32_t job) const {
  std::lock_guard<std::mutex> hold(lock_);
  const auto it = jobs_.find(job);
  if (it == jobs_.end() || it->second.owner != owner || it->second.removed) return "none";
  switch (it->second.state) {
    case State::kWaiting: return "waiting";
    // "com" 10 characters after "encoding", the number 19 after it.
    case State::kEncoding: return "encoding, completed " + std::to_string(it->second.percent) + "%";
    case State::kFinished: return "finished";
    case State::kFailed: break;
  }
  return "unknown";
}

std::int32_t JobQueue::Remove(const std::string& owner, std::int32_t job) {
  std::lock_guard<std::mutex> hold(lock_);
  std::int32_t count = 0;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    Job& j = it->second;
    if (j.owner != owner || j.removed || (job != 0 && it->first != job)) {
      ++it;
      continue;
    }
    ++count;
    if (j.state == State::kEncoding) {
      // Work under way is not interrupted: the record is hidden from its owner and run() erases it
      // afterwards.
      j.removed = true;
      ++it;
      continue;
    }
    const std::int32_t number = it->first;
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), [&](const auto& w) { return w.first == number; }),
                   waiting_.end());
    it = jobs_.erase(it);
  }
  return count;
}

bool JobQueue::Busy() const {
  std::lock_guard<std::mutex> hold(lock_);
  return running_ || !waiting_.empty();
}

void JobQueue::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
    if (stop_) return;
    auto [number, work] = std::move(waiting_.front());
    waiting_.pop_front();
    jobs_[number].state = State::kEncoding;
    running_ = true;
    // The work runs unlocked; otherwise its progress callback would deadlock on this mutex and
    // callers would block for the whole job.
    hold.unlock();
    const auto progress = [this, n = number](int percent) {
      std::lock_guard<std::mutex> h(lock_);
      const auto it = jobs_.find(n);
      // Progress cannot go backwards: with 40 stored, a report of 35 leaves 40 and one of 130
      // gives 100.
      if (it != jobs_.end()) it->second.percent = std::clamp(percent, it->second.percent, 100);
    };
    const bool ok = work && work(progress);
    hold.lock();
    running_ = false;
    const auto it = jobs_.find(number);
    if (it == jobs_.end()) continue;
    if (it->second.removed)
      jobs_.erase(it);
    else
      it->second.state = ok ? State::kFinished : State::kFailed;
  }
}

}  // namespace mpegserver
