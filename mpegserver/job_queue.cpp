/*
 * Runs submitted jobs on one worker thread, with the queue, the states and the flags guarded by
 * one mutex. Submit records a job and wakes the worker, which moves it from queued to running to
 * its final state.
 */
#include "mpegserver/job_queue.h"

namespace mpegserver {

JobQueue::JobQueue() : worker_([this] { run(); }) {}

JobQueue::~JobQueue() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

std::int32_t JobQueue::Submit(const std::string& owner, Work work) {
  std::int32_t number = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    number = next_++;
    jobs_[number] = Job{owner, "queued"};
    waiting_.emplace_back(number, std::move(work));
  }
  wake_.notify_all();
  return number;
}

std::string JobQueue::Status(const std::string& owner, std::int32_t job) const {
  std::lock_guard<std::mutex> hold(lock_);
  const auto it = jobs_.find(job);
  // A job of another owner gets the same answer as a missing one.
  if (it == jobs_.end() || it->second.owner != owner) return "none";
  return it->second.state;
}

bool JobQueue::Busy() const {
  std::lock_guard<std::mutex> hold(lock_);
  return running_ || !waiting_.empty();
}

void JobQueue::run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
    // Stopping takes precedence over waiting jobs.
    if (stop_) return;
    auto [number, work] = std::move(waiting_.front());
    waiting_.pop_front();
    jobs_[number].state = "running";
    running_ = true;
    // The lock is released during the work so that Submit and Status do not block.
    hold.unlock();
    const bool ok = work && work();
    hold.lock();
    running_ = false;
    jobs_[number].state = ok ? "finished" : "unknown";
  }
}

}  // namespace mpegserver
