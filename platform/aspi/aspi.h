#pragma once
// The ASPI programming interface on platform/scsi's drives: support information, and requests
// sent as 335-byte execute areas (or 12-byte abort areas) that complete on a thread of this
// module. Host adapter numbers are platform/scsi's adapters (real drives keep their sysfs host,
// simulated drives sit on kSimulatedAdapter), channel 0; the adapter count is the highest adapter
// number in use plus one.
//
// Address fields of the areas hold handles from platform::HandleTable::process(): the data
// pointer (byte 16) a range of std::uint8_t at least the data length long, the completion routine
// (byte 24) a PostRoutine, the aborted area of an abort request (byte 8) a range of std::uint8_t
// over the request area. Every request carries a time-out; one that runs past it ends as aborted.
//
// Any thread may send requests. The status byte (1) of an area is written by this module last,
// atomically; read it with statusOf(). A pending area must stay alive until it completes or is
// aborted; after an abort this module no longer touches the area or its data buffer.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/scsi/devices.h"

namespace platform {
class Thread;
}

namespace aspi {

inline constexpr std::size_t kRequestAreaSize = 335;
inline constexpr std::size_t kAbortAreaSize = 12;

// Request codes (byte 0).
inline constexpr std::uint8_t kExecute = 2;
inline constexpr std::uint8_t kAbort = 3;

// Status values (byte 1).
inline constexpr std::uint8_t kPending = 0x00;
inline constexpr std::uint8_t kCompleted = 0x01;
inline constexpr std::uint8_t kAborted = 0x02;
inline constexpr std::uint8_t kCompletedWithError = 0x04;
inline constexpr std::uint8_t kInvalidCommand = 0x80;
inline constexpr std::uint8_t kInvalidHost = 0x81;
inline constexpr std::uint8_t kNoDevice = 0x82;
inline constexpr std::uint8_t kInvalidRequest = 0xE0;
inline constexpr std::uint8_t kNoAdapters = 0xE8;

// Flags (byte 3).
inline constexpr std::uint8_t kPosting = 0x01;
inline constexpr std::uint8_t kDataIn = 0x08;
inline constexpr std::uint8_t kDataOut = 0x10;

// Host adapter statuses (byte 22).
inline constexpr std::uint8_t kHostOk = 0x00;
inline constexpr std::uint8_t kHostTimeout = 0x09;
inline constexpr std::uint8_t kHostSelectionTimeout = 0x11;
inline constexpr std::uint8_t kHostError = 0x12;

// Offsets in an execute area.
namespace at {
inline constexpr std::size_t code = 0, status = 1, adapter = 2, flags = 3, target = 8, lun = 9, dataLength = 12,
                             data = 16, senseLength = 20, cdbLength = 21, hostStatus = 22, targetStatus = 23, post = 24,
                             cdb = 48, sense = 64;
}

// Called on this module's thread (or on the aborting thread) when a posting request completes.
struct PostRoutine {
  void (*fn)(std::uint8_t* area);
};

std::uint8_t statusOf(const std::uint8_t* area);

class Manager {
 public:
  // Lists the drives once (the "devices" key, real drives through `sg`); drives are opened on
  // first use.
  explicit Manager(const scsi::SgOptions& sg = {});
  ~Manager();  // requests still pending are dropped without completing
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Byte 0 the adapter count, byte 1 the status (1, or kNoAdapters when no drive is listed).
  std::uint32_t supportInfo() const;
  // Answers the status the area has on return: kPending while the request runs.
  std::uint32_t send(std::uint8_t* area);

  void setTimeoutMs(std::uint32_t ms);
  std::uint32_t timeoutMs() const;

 private:
  struct Job;
  std::uint32_t execute(std::uint8_t* area);
  std::uint32_t abort(std::uint8_t* area);
  void run();
  void complete(Job& job, std::uint8_t status);  // m_ held

  scsi::SgOptions sg_;
  std::vector<scsi::DriveEntry> drives_;
  int adapters_ = 0;
  std::map<std::tuple<int, int, int>, std::unique_ptr<scsi::Transport>> open_;  // worker thread only

  mutable std::mutex m_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;                 // guarded by m_
  std::map<std::uint8_t*, std::shared_ptr<Job>> pending_;  // guarded by m_
  std::uint32_t timeoutMs_ = 30000;                        // guarded by m_
  bool stopping_ = false;                                  // guarded by m_
  std::unique_ptr<platform::Thread> worker_;
};

// The SG_IO settings the ASPI layer library gives its Manager; tests set a fake before loading it.
void setSgOptions(const scsi::SgOptions& sg);
scsi::SgOptions sgOptions();
// The time-out of requests made by Managers created afterwards (milliseconds).
void setDefaultTimeoutMs(std::uint32_t ms);
std::uint32_t defaultTimeoutMs();

}  // namespace aspi
