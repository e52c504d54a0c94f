// A recorder driver library for the wrapper's tests. Built in several variants, each leaving
// exports out (FAKE_NO_API_VERSION, FAKE_NO_OPTIONAL) or answering another interface version
// (FAKE_API_VERSION); FakeControl gives the test the answers to give and what was called.
#include <cstdint>
#include <cstring>

#include "model/recording/tests/fake_driver/fake_driver.h"

// C linkage keeps each name unmangled, so the wrapper can look it up by its plain name, and
// default visibility keeps it exported even when the library is built with hidden symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Shared by every export below. Nothing here resets it, so counts and answers carry over from one
// CreateDrive to the next.
FakeDriverControl control;
// The one handle CreateDrive gives out; it must not be 0, which stands for a refused creation.
constexpr std::uint32_t kDrive = 0x5150;
// Counts the call before comparing, so a call with a wrong handle raises both counters. The
// version queries, CreateDrive and DestroyDrive do not pass through here and leave them alone.
bool ours(std::uint32_t h) {
  ++control.calls;
  if (h != kDrive) ++control.foreignHandles;
  return h == kDrive;
}
}  // namespace

// The pointer leads into this library's own static storage, so it must not be used after the
// library is unloaded.
EXPORT FakeDriverControl* FakeControl() { return &control; }

#ifndef FAKE_NO_API_VERSION
#ifndef FAKE_API_VERSION
#define FAKE_API_VERSION 0x101
#endif
EXPORT std::uint16_t GetApiVersion() { return FAKE_API_VERSION; }
#endif

EXPORT std::int32_t GetTrackWriterVersion() { return control.writerVersion; }
EXPORT std::uint32_t CreateDrive(const std::uint8_t* info) {
  // The caller must supply 16 readable bytes. They are kept even when createAnswer makes the
  // creation fail.
  std::memcpy(control.createInfo, info, 16);
  return control.createAnswer ? kDrive : 0;
}
// Adds 1 for kDrive and 0 for another handle; a wrong handle does not show in foreignHandles here.
EXPORT void DestroyDrive(std::uint32_t h) { control.destroyed += h == kDrive; }
EXPORT std::uint8_t* GetDriveCaps(std::uint32_t h, std::uint8_t* caps) {
  if (ours(h)) std::memcpy(caps, control.caps, 10);
  return caps;
}
EXPORT std::int32_t IsDriveReady(std::uint32_t h) { return ours(h); }
EXPORT std::int32_t IsMediaPresent(std::uint32_t h) { return ours(h); }
EXPORT std::int32_t GetMediaInfo(std::uint32_t h, std::uint8_t* record) {
  if (!ours(h)) return 0;
  std::memcpy(record, control.media, 20);
  // Errors pile up until ClearErrors: with errorsPerQuery at 2, three queries leave errorCount at
  // 6.
  control.errorCount += control.errorsPerQuery;
  return 1;
}
// Success is 0 here, the reverse of GetMediaInfo, and a wrong handle gives 1 with the record
// untouched.
EXPORT std::int32_t ConfirmMedia(std::uint32_t h, std::uint8_t* record, std::uint32_t, std::int32_t) {
  if (!ours(h)) return 1;
  std::memcpy(record, control.media, 20);
  control.errorCount += control.errorsPerQuery;
  return 0;
}
EXPORT std::int32_t WriteTrack(std::uint32_t h, const std::uint8_t* track, const std::uint8_t* source) {
  if (!ours(h)) return 0;
  ++control.writeTracks;
  std::memcpy(control.lastTrack, track, 21);
  std::memcpy(control.lastSource, source, 68);
  return 1;
}
EXPORT std::int32_t FixateSession(std::uint32_t h, const std::uint8_t*, std::uint32_t) { return ours(h); }
EXPORT std::int32_t LockTray(std::uint32_t h, std::int32_t) { return ours(h); }
EXPORT std::int32_t EjectMedia(std::uint32_t h, std::int32_t) { return ours(h); }
EXPORT std::int32_t Read(std::uint32_t h, std::uint32_t, std::uint16_t, std::uint8_t*) { return ours(h); }
EXPORT std::int32_t GetNextWriteAddress(std::uint32_t h, std::uint32_t, std::uint32_t, std::uint32_t) {
  if (!ours(h)) return -1;
  control.errorCount += control.errorsPerQuery;
  return 1234;
}
EXPORT std::int32_t GetErrorCount(std::uint32_t h) { return ours(h) ? control.errorCount : 0; }
EXPORT std::uint32_t GetError(std::uint32_t h, std::int32_t, std::uint8_t*, std::uint16_t) {
  (void)ours(h);
  // Says 0 and fills no buffer, even while GetErrorCount reports errors.
  return 0;
}
EXPORT void ClearErrors(std::uint32_t h) {
  // The comma keeps both effects under the one condition, so a wrong handle neither clears nor
  // counts.
  if (ours(h)) control.errorCount = 0, ++control.clears;
}
EXPORT std::int32_t GetTocData(std::uint32_t h, std::uint8_t* buffer) {
  if (!ours(h)) return 0;
  std::memcpy(buffer, control.toc, 1600);
  return 1;
}
EXPORT std::int32_t CheckWriterMemory(std::uint32_t h, std::uint8_t*) { return ours(h); }
EXPORT std::int32_t RemountMedia(std::uint32_t h) { return ours(h); }
EXPORT std::uint32_t GetErrorLogState(std::uint32_t h) { return ours(h) ? 1 : 0; }
// The flag is echoed and not stored, so GetErrorLogState goes on answering 1.
EXPORT std::uint32_t SetErrorLogState(std::uint32_t h, std::uint32_t flag) { return ours(h) ? flag : 0; }
EXPORT void GetProgressParams(std::uint32_t h, std::uint32_t* position, std::uint16_t*) {
  if (ours(h)) *position = 99;
}

#ifndef FAKE_NO_OPTIONAL
EXPORT std::int32_t SetPreGap(std::uint32_t h, std::uint32_t blocks) {
  if (!ours(h)) return 0;
  // A ring of eight: the ninth call overwrites pregaps[0], while pregapCount goes on to 9 and so
  // tells the true number of calls.
  control.pregaps[control.pregapCount++ % 8] = blocks;
  return control.setPreGapAnswer;
}
// A 7 can be told from the plain 1 of the other calls, so a wrapper that reduces the result to
// true or false shows up.
EXPORT std::int32_t PrepareSession(std::uint32_t h, const std::uint8_t*) { return ours(h) ? 7 : 0; }
EXPORT std::int32_t WritePacket(std::uint32_t h, const std::uint8_t*, const std::uint8_t*) { return ours(h); }
EXPORT std::int32_t DiscRecovery(std::uint32_t h) { return ours(h); }
EXPORT std::int32_t ExchangeDisc(std::uint32_t h) { return ours(h); }
#endif
