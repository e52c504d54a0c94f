/*
 * Lets tests drive temporary-directory and encoding code without real disks, dialogs or a server.
 * Dialog questions and status requests take their answers from the front of a queue, and a fixed
 * default applies once that queue is empty. Questions and jobs that get through are logged as text
 * in the order they come, so a test can compare whole sequences. The public members may be changed
 * between calls, or during a status request through onStatus.
 */
#pragma once
// Scripted stand-ins for the temporary-directory set's services and the encoding server.
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/vcdforge/model/build_items.h"
#include "apps/vcdforge/model/temp_dirs.h"

namespace vcdforge::testing {

// File systems by folder prefix, with free space that tests change as they go.
class FakeTempServices : public TempDirServices {
 public:
  std::map<std::string, std::string> mounts;         // folder prefix -> mount point
  std::map<std::string, std::uint64_t> freeByMount;  // mount point -> free MB
  std::deque<Answer> sameDrive;                      // then No
  std::deque<bool> stop;                             // then No
  std::deque<DirChoice> directories;                 // then Cancel
  std::vector<std::string> asked;                    // "355 /mnt", "357", "7524"

  // The longest matching prefix wins: with "/" and "/mnt" listed, "/mnt/a" matches at lengths 1
  // and 4 and takes the second mount. No match gives an empty string.
  std::string MountPoint(const std::string& path) override {
    std::string best;
    std::size_t len = 0;
    for (auto& [prefix, mount] : mounts)
      if (path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= len) {
        best = mount;
        len = prefix.size();
      }
    return best;
  }
  // Looked up by mount point, so folders on one mount share one figure. A mount without an entry
  // counts as full.
  std::uint64_t FreeMegabytes(const std::string& path) override {
    const auto it = freeByMount.find(MountPoint(path));
    return it == freeByMount.end() ? 0 : it->second;
  }
  Answer AskSameDrive(const std::string& mount) override {
    asked.push_back("355 " + mount);
    if (sameDrive.empty()) return kNo;
    const Answer a = sameDrive.front();
    sameDrive.pop_front();
    return a;
  }
  bool ConfirmStop() override {
    asked.push_back("357");
    if (stop.empty()) return false;
    const bool s = stop.front();
    stop.pop_front();
    return s;
  }
  // The question is logged before the queue is looked at, so a cancelled one shows up too;
  // `choice` is then left as it was.
  bool AskForDirectory(DirChoice& choice) override {
    asked.push_back("7524");
    if (directories.empty()) return false;
    choice = directories.front();
    directories.pop_front();
    return true;
  }
};

// Records every job and answers job numbers from 1 and status texts from a script.
class FakeEncoder : public EncodingServer {
 public:
  std::vector<std::string> calls;
  std::deque<std::string> statuses;  // then "none"
  bool refuse = false;
  bool broken = false;
  std::int32_t next = 1;
  std::function<void()> onStatus;  // runs at each status request

  // A broken server throws before anything is recorded, while a refused job is recorded but
  // answers 0 and uses up no number.
  std::int32_t job(const std::string& call) {
    if (broken) throw std::runtime_error("server gone");
    calls.push_back(call);
    return refuse ? 0 : next++;
  }
  std::int32_t SubmitSystemStreamJob(const std::string& v, const std::string& a, const std::string& o,
                                     std::int32_t form) override {
    return job("system " + v + " | " + a + " | " + o + " | " + std::to_string(form));
  }
  // Ignores the job number, so one script of statuses serves all jobs. onStatus runs first and can
  // therefore break the server or queue a status for this same request.
  std::string GetJobStatus(std::int32_t) override {
    if (onStatus) onStatus();
    if (broken) throw std::runtime_error("server gone");
    if (statuses.empty()) return "none";
    std::string s = statuses.front();
    statuses.pop_front();
    return s;
  }
  std::int32_t SubmitVideoJob(std::int32_t kind, const std::string& s, const std::string& v,
                              const std::string& a) override {
    return job("video " + std::to_string(kind) + " " + s + " | " + v + " | " + a);
  }
  std::int32_t SubmitAudioJob(const std::string& s, const std::string& o, std::int32_t k, std::int32_t c,
                              std::int32_t b) override {
    return job("audio " + s + " | " + o + " | " + std::to_string(k) + "," + std::to_string(c) + "," +
               std::to_string(b));
  }
  std::int32_t RemoveJob(std::int32_t j) override { return job("remove " + std::to_string(j)); }
  std::int32_t SubmitStillJob(const std::string& s, const std::string& a, const std::string& o) override {
    return job("still " + s + " | " + a + " | " + o);
  }
};

}  // namespace vcdforge::testing
