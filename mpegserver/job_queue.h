#pragma once
// The server's jobs: numbered from 1, run one at a time in the order they came, each owned by
// the connection that submitted it. States as the client reads them: "queued", "running",
// "finished", "unknown" (the job failed) and "none" (no such job for this caller).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace mpegserver {

class JobQueue {
 public:
  using Work = std::function<bool()>;
  JobQueue();
  ~JobQueue();  // finishes the running job, drops the rest
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  std::int32_t Submit(const std::string& owner, Work work);
  std::string Status(const std::string& owner, std::int32_t job) const;
  // True while a job waits or runs.
  bool Busy() const;

 private:
  struct Job {
    std::string owner;
    std::string state;
  };
  void run();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::map<std::int32_t, Job> jobs_;
  std::deque<std::pair<std::int32_t, Work>> waiting_;
  std::int32_t next_ = 1;
  bool running_ = false;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace mpegserver
