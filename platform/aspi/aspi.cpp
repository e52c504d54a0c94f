/*
 * Runs SCSI commands described by raw request areas, one after the other, on a single worker
 * thread. send() checks an area on the caller's thread, copies what the command needs into a Job
 * and queues it; run() executes it and copies the results back. An abort completes the job at once
 * from its own thread. m_ guards the queue, the pending map and each Job's finished flag, and that
 * flag lets a request complete only once, whichever thread gets there first.
 */
#include "platform/aspi/aspi.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/core/handle_table.h"
#include "platform/core/thread.h"

namespace aspi {

namespace {

std::mutex gSettingsLock;
scsi::SgOptions gSg;               // guarded by gSettingsLock
std::uint32_t gTimeoutMs = 30000;  // guarded by gSettingsLock

// Reads little-endian at any alignment: bytes 00 08 00 00 give 2048.
std::uint32_t getU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The release store pairs with the acquire load in statusOf(): a thread that polls and sees a
// final status also sees the sense, host status and data written before it.
void setStatus(std::uint8_t* area, std::uint8_t status) {
  std::atomic_ref<std::uint8_t>(area[at::status]).store(status, std::memory_order_release);
}

platform::HandleTable& handles() { return platform::HandleTable::process(); }

}  // namespace

std::uint8_t statusOf(const std::uint8_t* area) {
  return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(area[at::status])).load(std::memory_order_acquire);
}

void setSgOptions(const scsi::SgOptions& sg) {
  std::lock_guard g(gSettingsLock);
  gSg = sg;
}
scsi::SgOptions sgOptions() {
  std::lock_guard g(gSettingsLock);
  return gSg;
}
void setDefaultTimeoutMs(std::uint32_t ms) {
  std::lock_guard g(gSettingsLock);
  gTimeoutMs = ms;
}
std::uint32_t defaultTimeoutMs() {
  std::lock_guard g(gSettingsLock);
  return gTimeoutMs;
}

// Shared by queue_, pending_ and the worker, so an abort can drop one reference while the command
// still runs. request refers to the sense and data buffers in here, so a Job stays where it was
// made.
struct Manager::Job {
  std::uint8_t* area = nullptr;
  std::tuple<int, int, int> address;
  scsi::Request request;
  std::vector<std::uint8_t> data;  // a copy: the caller's buffer is touched only under m_
  std::uint32_t dataHandle = 0;
  std::uint8_t sense[kRequestAreaSize - at::sense] = {};
  std::size_t senseLength = 0;
  std::uint32_t post = 0;
  bool finished = false;  // guarded by m_
};

Manager::Manager(const scsi::SgOptions& sg) : sg_(sg), timeoutMs_(defaultTimeoutMs()) {
  if (scsi::listDrives(drives_, sg_)) {
    for (const auto& d : drives_) adapters_ = std::max(adapters_, d.info.address.adapter + 1);
  } else {
    drives_.clear();
  }
  // The count must fit byte 0 of supportInfo(); 256 would spill into the status byte. With 100 as
  // the highest adapter the count is 101.
  adapters_ = std::min(adapters_, 255);
  // Started last, because run() reads drives_ without a lock; the list does not change after this.
  worker_ = std::make_unique<platform::Thread>("aspi-worker", [this] { run(); });
}

Manager::~Manager() {
  {
    // Set under m_, so the worker cannot miss the wake-up between testing the condition and going
    // to sleep.
    std::lock_guard g(m_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.reset();
}

std::uint32_t Manager::supportInfo() const {
  const std::uint32_t status = drives_.empty() ? kNoAdapters : kCompleted;
  return std::uint32_t(adapters_) | (status << 8);
}

void Manager::setTimeoutMs(std::uint32_t ms) {
  std::lock_guard g(m_);
  timeoutMs_ = ms;
}
std::uint32_t Manager::timeoutMs() const {
  std::lock_guard g(m_);
  return timeoutMs_;
}

std::uint32_t Manager::send(std::uint8_t* area) {
  if (!area) return kInvalidRequest;
  switch (area[0]) {
    case kExecute: return execute(area);
    case kAbort: return abort(area);
    default: setStatus(area, kInvalidCommand); return kInvalidCommand;
  }
}

std::uint32_t Manager::execute(std::uint8_t* area) {
  auto fail = [area](std::uint8_t status) {
    setStatus(area, status);
    return status;
  };
  const int adapter = area[at::adapter], target = area[at::target], lun = area[at::lun];
  if (adapter >= adapters_) return fail(kInvalidHost);
  const auto drive = std::find_if(drives_.begin(), drives_.end(), [&](const scsi::DriveEntry& d) {
    return d.info.address == scsi::Address{adapter, 0, target, lun};
  });
  if (drive == drives_.end()) return fail(kNoDevice);

  auto job = std::make_shared<Job>();
  job->area = area;
  job->address = {adapter, target, lun};
  const std::uint8_t cdbLength = area[at::cdbLength];
  if (cdbLength == 0 || cdbLength > 16) return fail(kInvalidRequest);
  std::memcpy(job->request.cdb, area + at::cdb, cdbLength);
  job->request.cdbLength = cdbLength;

  const std::uint32_t length = getU32(area + at::dataLength);
  job->dataHandle = getU32(area + at::data);
  if (length > 0) {
    const auto caller = handles().range<std::uint8_t>(job->dataHandle);
    if (caller.size() < length) return fail(kInvalidRequest);
    // kDataOut alone picks the direction; without it a request with data counts as a read.
    const bool out = area[at::flags] & kDataOut;
    job->data.assign(length, 0);
    if (out) std::memcpy(job->data.data(), caller.data(), length);
    job->request.direction = out ? scsi::Direction::toDevice : scsi::Direction::fromDevice;
    job->request.data = job->data;
  }
  job->request.sense = job->sense;
  // The length byte is at most 255 and the area has 335 - 64 = 271 bytes from the sense offset on,
  // so the sense stays inside the area.
  job->senseLength = std::min<std::size_t>(area[at::senseLength], sizeof job->sense);
  job->post = (area[at::flags] & kPosting) ? getU32(area + at::post) : 0;
  std::memset(area + at::sense, 0, job->senseLength);
  area[at::hostStatus] = 0;
  area[at::targetStatus] = 0;
  {
    std::lock_guard g(m_);
    job->request.timeoutMs = timeoutMs_;
    // Stored before the lock is released: once the worker can take the job, a late kPending could
    // overwrite its final status.
    setStatus(area, kPending);
    pending_[area] = job;
    queue_.push_back(job);
  }
  wake_.notify_one();
  return kPending;
}

std::uint32_t Manager::abort(std::uint8_t* abortArea) {
  const auto target = handles().range<std::uint8_t>(getU32(abortArea + 8));
  if (target.size() < kRequestAreaSize) {
    setStatus(abortArea, kInvalidRequest);
    return kInvalidRequest;
  }
  std::lock_guard g(m_);
  // A target no longer pending has already completed, and the abort still answers kCompleted. The
  // job is not taken out of queue_, nor is a running command interrupted; run() sees finished and
  // drops it.
  if (auto it = pending_.find(target.data()); it != pending_.end()) {
    auto job = it->second;  // complete() drops the map's reference
    job->area[at::hostStatus] = 0;
    complete(*job, kAborted);
  }
  setStatus(abortArea, kCompleted);
  return kCompleted;
}

// The status is stored before the routine runs, so the routine can read it. The routine is called
// with m_ held and must not call back into anything of this Manager that locks m_.
void Manager::complete(Job& job, std::uint8_t status) {
  job.finished = true;
  pending_.erase(job.area);
  setStatus(job.area, status);
  if (job.post) {
    if (const PostRoutine* routine = handles().get<PostRoutine>(job.post); routine && routine->fn)
      routine->fn(job.area);
  }
}

void Manager::run() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(m_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Aborted while still queued: the command never reaches the drive.
      if (job->finished) continue;
    }
    auto& transport = open_[job->address];
    scsi::Outcome outcome;
    if (!transport) {
      // Named copies: clang 14 cannot capture structured bindings in a lambda.
      const auto [adapterNo, targetNo, lunNo] = job->address;
      const auto adapter = adapterNo, target = targetNo, lun = lunNo;
      const auto drive = std::find_if(drives_.begin(), drives_.end(), [&](const scsi::DriveEntry& d) {
        return d.info.address == scsi::Address{adapter, 0, target, lun};
      });
      if (drive == drives_.end() || !scsi::shareDrive(drive->transport, transport, sg_)) {
        // Leaves the slot empty, so the next request to this address tries to open the drive
        // again.
        transport.reset();
        outcome.host = scsi::HostStatus::noDevice;
      }
    }
    // Runs without m_, so other threads can send and abort meanwhile.
    if (transport) outcome = transport->execute(job->request);

    std::lock_guard g(m_);
    // From this test to complete() the lock is held, so no abort can come between the copying and
    // the final status.
    if (job->finished) continue;  // aborted while it ran
    std::uint8_t* area = job->area;
    if (job->request.direction == scsi::Direction::fromDevice) {
      // The handle is looked up afresh, as the buffer may have changed since send(). The smallest
      // length wins: a 4096-byte buffer, 2048 asked for and 36 transferred copy 36 bytes.
      const auto caller = handles().range<std::uint8_t>(job->dataHandle);
      const std::size_t n = std::min({caller.size(), job->data.size(), outcome.transferred});
      if (n) std::memcpy(caller.data(), job->data.data(), n);
    }
    std::memcpy(area + at::sense, job->sense, std::min(job->senseLength, outcome.senseLength));
    std::uint8_t status = kCompleted;
    switch (outcome.host) {
      case scsi::HostStatus::ok: area[at::hostStatus] = kHostOk; break;
      case scsi::HostStatus::noDevice: area[at::hostStatus] = kHostSelectionTimeout; break;
      case scsi::HostStatus::timeout:
      case scsi::HostStatus::aborted:
        area[at::hostStatus] = kHostTimeout;
        status = kAborted;
        break;
      default: area[at::hostStatus] = kHostError; break;
    }
    area[at::targetStatus] = outcome.target;
    // Only a command that got through is downgraded here; a time-out keeps kAborted.
    if (status == kCompleted && !outcome.isGood()) status = kCompletedWithError;
    complete(*job, status);
  }
}

}  // namespace aspi
