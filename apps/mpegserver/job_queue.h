#pragma once
// The server's jobs: numbered from 1, run one at a time in the order they came, each owned by
// the connection that submitted it. Status texts as the client reads them: "waiting",
// "encoding, completed N%" (the percentage starts 19 characters after "encoding"), "finished",
// "unknown" (the job failed) and "none" (no such job for this caller).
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
  // Work that reports its progress (0 to 100) through the function it is given.
  using ProgressWork = std::function<bool(const std::function<void(int)>& progress)>;
  JobQueue();
  ~JobQueue();  // finishes the running job, drops the rest
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  std::int32_t Submit(const std::string& owner, Work work);
  std::int32_t Submit(const std::string& owner, ProgressWork work);
  std::string Status(const std::string& owner, std::int32_t job) const;
  // Forgets the owner's job `job`, or all its jobs for 0: a waiting job never runs, a running one
  // is forgotten when it ends. Answers how many were forgotten.
  std::int32_t Remove(const std::string& owner, std::int32_t job);
  // True while a job waits or runs.
  bool Busy() const;

 private:
  enum class State { kWaiting, kEncoding, kFinished, kFailed };
  struct Job {
    std::string owner;
    State state = State::kWaiting;
    int percent = 0;
    bool removed = false;
  };
  void run();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::map<std::int32_t, Job> jobs_;
  std::deque<std::pair<std::int32_t, ProgressWork>> waiting_;
  std::int32_t next_ = 1;
  bool running_ = false;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace mpegserver
