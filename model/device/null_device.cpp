/*
 * Imitates a recorder by sleeping and reporting instead of writing. WriteTrack advances a position
 * in the parameter block, passes that block to the progress callback and ends with the completion
 * callback. Another thread can follow the same position through GetProgressParams. The lock is
 * held just for the copying of the two values, not during sleeps or callbacks, so a callback may
 * itself ask for the progress.
 */
#include "model/device/null_device.h"

#include <mutex>
#include <thread>

#include "platform/core/byte_order.h"
#include "platform/core/handle_table.h"
#include "platform/core/profile.h"

namespace device {
namespace {

using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

std::mutex& progressLock() {
  static std::mutex lock;
  return lock;
}

int setting(const char* section, const char* name, int def) {
  return platform::Profile().GetProfileInt(section, name, def);
}

}  // namespace

// The empty parentheses zero the block, so a poll before the first track reads position 0 and
// level 0.
CNullDevice::CNullDevice() : TargetDevice(true), params_(new std::uint8_t[kParamsSize]()) {}
CNullDevice::~CNullDevice() = default;

void CNullDevice::GetDriveCaps(DriveCaps& out) {
  const bool twoSpeeds = setting("Advanced", "SimulateTwoSpeed", 0) != 0;
  // Of the caller's flags only 0x0400 survives, and moreFlags is added to, so the caller must pass
  // an initialized record. Flags of 0x0400 with two speeds become 0x0C3E.
  out.flags = std::uint16_t((out.flags & 0x0400) | 0x083C | (twoSpeeds ? 0x0002 : 0));
  out.moreFlags |= 0x0010;
  out.speedMask = twoSpeeds ? 3 : 0;
  out.defaultSpeed = 0;
}

void CNullDevice::GetMediaInfo(CMediaInfo& out) {
  out.blocks = 333375;
  out.flags = std::uint16_t((out.flags | 0x0001) & ~0x0002);
  out.firstTrack = out.lastTrack = out.firstSession = 0;
  out.lastSession = 1;
  out.discId = 0xDEAD;
}

int CNullDevice::ConfirmMedia(CMediaInfo& out, std::uint32_t, int) {
  GetMediaInfo(out);
  return 0;
}

bool CNullDevice::CheckWriterMemory(WriterMemoryInfo& info) {
  info.answerFlags = 0;
  info.answers[0] = info.answers[1] = info.answers[2] = 0;
  return true;
}

void CNullDevice::setProgress(std::uint32_t position, std::uint16_t level) {
  std::scoped_lock guard(progressLock());
  put32(params_.get() + kTrackOffsetAt, position);
  put16(params_.get() + kLevelAt, level);
}

void CNullDevice::GetProgressParams(std::uint32_t* position, std::uint16_t* level) {
  std::scoped_lock guard(progressLock());
  if (position) *position = get32(params_.get() + kTrackOffsetAt);
  if (level) *level = get16(params_.get() + kLevelAt);
}

// With blocks of 2048 bytes and 500 per step, a step is 1,024,000. A track of 2,500,000 is then
// reported in phase 0 at 0, 1,024,000, 2,048,000 and 2,500,000, each followed by a pause, and last
// in phase 1.
bool CNullDevice::WriteTrack() {
  const auto delay = std::uint16_t(setting("Null Device", "ProgressDelay", 1));
  const auto blocks = std::uint16_t(setting("Null Device", "ProgressBlocks", 500));
  auto& handles = platform::HandleTable::process();
  const TrackProgressCallback* progress = handles.get<TrackProgressCallback>(source_.progressCallback);
  auto report = [&](std::int32_t phase) {
    if (progress && *progress) (*progress)(phase, source_.progressValue, params_.get());
  };
  auto pause = [&] {
    const std::chrono::milliseconds ms(std::uint32_t(delay) * 1000);
    if (sleep_)
      sleep_(ms);
    else
      std::this_thread::sleep_for(ms);
  };
  if (delay != 0) {
    const std::uint32_t length = source_.trackLength;
    put32(params_.get() + kTrackSizeAt, length);
    setProgress(0, 100);
    const std::uint32_t step = std::uint32_t(track_.blockSize()) * blocks;
    if (length != 0) {
      std::uint32_t position = 0;
      // A step of 0 would never reach the end: the track ends at once.
      if (step == 0) {
        position = length;
        setProgress(position, 100);
      }
      while (position < length) {
        report(0);
        pause();
        // Comparing what remains with the step, not position + step with the length, avoids a
        // 32-bit overflow near the end of a very long track.
        position = length - position <= step ? length : position + step;
        setProgress(position, 100);
      }
    }
    report(0);
    pause();
    report(1);
  }
  // Runs on every path, also with a delay of 0, when no progress was reported.
  if (const auto* done = handles.get<TrackCompletionCallback>(source_.completionCallback); done && *done)
    (*done)(source_.completionValue);
  return true;
}

bool CNullDevice::FixateSession(int flag) {
  const int delay = setting("Null Device", "FixateDelay", 2);
  // A nonzero flag returns at once, as a delay of 0 does.
  if (delay != 0 && flag == 0) {
    const std::chrono::milliseconds ms(std::int64_t(delay) * 1000);
    if (sleep_)
      sleep_(ms);
    else
      std::this_thread::sleep_for(ms);
  }
  return true;
}

}  // namespace device
