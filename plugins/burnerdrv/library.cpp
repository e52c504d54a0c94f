// The library object and the exports. Each export finds its drive in the drive list and forwards
// to one virtual operation.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/common/disc_creation_log.h"
#include "platform/core/dynlib.h"
#include "platform/core/handle_table.h"
#include "plugins/burnerdrv/burnerdrv.h"
#include "plugins/burnerdrv/recorders.h"

// C linkage keeps the plain function name for lookup by name, and default visibility exports it
// even when the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace burnerdrv {
namespace {

struct DriveType {
  std::uint8_t code;
  const platform::CRuntimeClass* cls;
};

// Owns the drives and pairs each with the handle given to the host. The trace log is a single
// object that all drives share.
class CWoDriverApp {
 public:
  CWoDriverApp() {
    // Only the version is wanted here: the writer is opened again for each track.
    if (platform::DynamicLibrary::load("trackio", trackio_)) {
      auto init = trackio_->function<std::int32_t (*)()>("TrkWrt_Init");
      auto free = trackio_->function<void (*)()>("TrkWrt_Free");
      // Both entry points must exist before either is called, so that an init can be matched by
      // its free.
      if (init && free) {
        writerVersion_ = init();
        free();
      }
    }
  }
  ~CWoDriverApp() {
    for (auto& [handle, drive] : drives_) platform::HandleTable::process().remove(handle);
    // Members are destroyed in reverse order, which would take log_ before drives_. Clearing the
    // list here lets the drives go while the log they point to still exists.
    drives_.clear();
  }
  CWoDriverApp(const CWoDriverApp&) = delete;
  CWoDriverApp& operator=(const CWoDriverApp&) = delete;

  std::int32_t writerVersion() const { return writerVersion_; }
  common::CDiscCreationLog& log() { return log_; }

  // An unknown code gets the first row instead of a null, so 'X' selects the same class as 'K'.
  // Reordering table_ would change that fallback.
  const platform::CRuntimeClass* classFor(std::uint8_t code) const {
    for (const DriveType& t : table_)
      if (t.code == code) return t.cls;
    return table_[0].cls;
  }

  DriveHandle add(std::unique_ptr<CDWoDrive> drive) {
    // Registered under the CDWoBase type, although the list keeps the CDWoDrive pointer. If the
    // table answers 0, the parameter still owns the drive and deletes it on return.
    const DriveHandle h = platform::HandleTable::process().add<CDWoBase>(drive.get());
    if (h) drives_.emplace_back(h, std::move(drive));
    return h;
  }

  // Searches this library's own list rather than the process-wide table, so a handle that belongs
  // to something else answers null. The list has no lock: no drive may be created or destroyed
  // while another thread is in a lookup.
  CDWoDrive* find(DriveHandle h) const {
    if (h == 0) return nullptr;
    for (const auto& [handle, drive] : drives_)
      if (handle == h) return drive.get();
    return nullptr;
  }

  // A zero, unknown or already destroyed handle does nothing. Otherwise the handle leaves the
  // table before the object is deleted, so the table does not refer to a dead drive.
  void destroy(DriveHandle h) {
    const auto it = std::find_if(drives_.begin(), drives_.end(), [h](const auto& d) { return d.first == h; });
    if (h == 0 || it == drives_.end()) return;
    platform::HandleTable::process().remove(h);
    drives_.erase(it);
  }

 private:
  const DriveType table_[2] = {{'K', RUNTIME_CLASS(RCD1000WoDrive)}, {'M', RUNTIME_CLASS(RCD200WoDrive)}};
  // Stays -3 when the writer library does not load or lacks one of the two entry points.
  std::int32_t writerVersion_ = -3;
  std::shared_ptr<platform::DynamicLibrary> trackio_;
  std::vector<std::pair<DriveHandle, std::unique_ptr<CDWoDrive>>> drives_;
  common::CDiscCreationLog log_;
};

// Constructed when the library is loaded, so the version query in the constructor has run before a
// host can call an export.
CWoDriverApp theApp;

// Reads a 4-byte handle from the record and copies the text it refers to. memcpy is used because
// the offset need not be aligned. The text ends at the first NUL, or at the end of the range if
// there is none.
std::string nameAt(const std::uint8_t* info, std::size_t offset) {
  std::uint32_t h = 0;
  std::memcpy(&h, info + offset, 4);
  const auto chars = platform::HandleTable::process().range<char>(h);
  const auto end = std::find(chars.begin(), chars.end(), '\0');
  return std::string(chars.begin(), end);
}

}  // namespace
}  // namespace burnerdrv

using burnerdrv::DriveHandle;
using burnerdrv::theApp;

EXPORT std::uint16_t GetApiVersion() noexcept { return burnerdrv::kApiVersion; }

EXPORT std::int32_t GetTrackWriterVersion() noexcept { return theApp.writerVersion(); }

// The record must have at least 16 bytes: type code at 0, adapter, target and LUN at 1 to 3, then
// three text handles at 4, 8 and 12 for the registry root, device section and trace file. Answers
// 0 on failure.
EXPORT DriveHandle CreateDrive(const std::uint8_t* info) noexcept {
  if (!info) return 0;
  std::unique_ptr<burnerdrv::CDWoDrive> drive;
  // An exception leaving a noexcept function would end the host process, so any failure becomes a
  // 0 handle; the unique_ptr deletes a half-prepared drive.
  try {
    platform::CObject* object = theApp.classFor(info[0])->CreateObject();
    drive.reset(dynamic_cast<burnerdrv::CDWoDrive*>(object));
    if (!drive) {
      // The cast failed, so drive holds nothing and the object has to be deleted through its
      // original pointer.
      delete object;
      return 0;
    }
    drive->SetRegistryRoot(burnerdrv::nameAt(info, 4));
    const std::string section = burnerdrv::nameAt(info, 8);
    if (!section.empty()) drive->SetDeviceSection(section);
    const std::string trace = burnerdrv::nameAt(info, 12);
    // The log is shared, so a name given here redirects the trace of the drives created earlier
    // too. An empty name leaves the log as it is.
    if (!trace.empty()) {
      theApp.log().SetFileName(trace);
      theApp.log().Enable(true);
    }
    drive->SetTraceLog(&theApp.log());
    // Comes after the root, section and log are set, so whatever Open looks up through them sees
    // this drive's values.
    drive->Open(info[1], info[2], info[3]);
    return theApp.add(std::move(drive));
  } catch (...) {
    return 0;
  }
}

EXPORT void DestroyDrive(DriveHandle h) noexcept { theApp.destroy(h); }

EXPORT std::uint8_t* GetDriveCaps(DriveHandle h, std::uint8_t* caps) noexcept {
  auto* d = theApp.find(h);
  return d ? d->GetDriveCaps(caps) : nullptr;
}

EXPORT std::int32_t IsDriveReady(DriveHandle h) noexcept {
  auto* d = theApp.find(h);
  return d ? d->TestUnitReady() : 0;
}

EXPORT std::int32_t IsMediaPresent(DriveHandle h) noexcept {
  auto* d = theApp.find(h);
  return d ? d->IsMediaPresent() : 0;
}

// The drive's method returns nothing, so 1 only says that the handle was found, not that a disc
// was read.
EXPORT std::int32_t GetMediaInfo(DriveHandle h, std::uint8_t* record) noexcept {
  auto* d = theApp.find(h);
  if (!d) return 0;
  d->GetMediaInfo(record);
  return 1;
}

EXPORT std::int32_t ConfirmMedia(DriveHandle h, std::uint8_t* record, std::uint32_t expected,
                                 std::int32_t lock) noexcept {
  auto* d = theApp.find(h);
  return d ? d->ConfirmMedia(record, expected, lock) : 1;
}

EXPORT std::int32_t SetPreGap(DriveHandle h, std::uint32_t blocks) noexcept {
  auto* d = theApp.find(h);
  return d ? d->SetPreGap(blocks) : 0;
}

namespace {
// SetSource takes a reference to an array of exact size, which a plain pointer cannot bind to,
// hence the local copy. The caller's record must hold kRecordSize bytes.
void setSource(burnerdrv::CDWoDrive& d, const std::uint8_t* source) {
  if (!source) return;
  std::uint8_t rec[common::TrackWriterSource::kRecordSize];
  std::memcpy(rec, source, sizeof rec);
  d.SetSource(rec);
}
}  // namespace

EXPORT std::int32_t WriteTrack(DriveHandle h, const std::uint8_t* track, const std::uint8_t* source) noexcept {
  auto* d = theApp.find(h);
  if (!d || !track || !source) return 0;
  // WriteTrackData takes no arguments and works from the drive's stored state, so attributes and
  // source must be set first. Null arguments are refused before that state changes.
  d->SetTrackAttributes(track);
  setSource(*d, source);
  return d->WriteTrackData();
}

EXPORT std::int32_t FixateSession(DriveHandle h, const std::uint8_t* session, std::uint32_t flag) noexcept {
  auto* d = theApp.find(h);
  if (!d || !session) return 0;
  d->SetSessionAttributes(session);
  // Reduces any nonzero answer of the drive to 1.
  return d->FixateSession(flag) ? 1 : 0;
}

EXPORT std::int32_t LockTray(DriveHandle h, std::int32_t lock) noexcept {
  auto* d = theApp.find(h);
  return d ? d->LockTray(lock) : 0;
}

EXPORT std::int32_t EjectMedia(DriveHandle h, std::int32_t eject) noexcept {
  auto* d = theApp.find(h);
  return d ? d->EjectMedia(eject) : 0;
}

// No buffer size is passed, so the caller must provide room for count blocks at the drive's block
// length.
EXPORT std::int32_t Read(DriveHandle h, std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) noexcept {
  auto* d = theApp.find(h);
  return d && buffer ? d->ReadBlocks(first, count, buffer) : 0;
}

EXPORT std::int32_t GetTocData(DriveHandle h, std::uint8_t* buffer) noexcept {
  auto* d = theApp.find(h);
  return d ? d->GetTocData(buffer) : 0;
}

EXPORT std::int32_t GetNextWriteAddress(DriveHandle h, std::uint32_t a, std::uint32_t b,
                                        std::uint32_t newSession) noexcept {
  auto* d = theApp.find(h);
  // An unknown handle gives -1 because 0 can be a real block address; the generic drive also uses
  // -1 when it has no answer.
  return d ? d->GetNextWriteAddress(a, b, newSession) : -1;
}

EXPORT std::int32_t GetErrorCount(DriveHandle h) noexcept {
  auto* d = theApp.find(h);
  return d ? d->GetErrorCount() : 0;
}

EXPORT std::uint32_t GetError(DriveHandle h, std::int32_t index, std::uint8_t* buffer, std::uint16_t size) noexcept {
  auto* d = theApp.find(h);
  return d ? d->GetError(index, buffer, size) : 0;
}

EXPORT void ClearErrors(DriveHandle h) noexcept {
  if (auto* d = theApp.find(h)) d->ClearErrors(1);
}

// CDWoBase answers the new limit, not the former one. Lowering it drops no stored records; it only
// stops new ones while the error count is at or above it, so 0 stops recording.
EXPORT std::uint32_t SetMaxErrorHistory(DriveHandle h, std::uint32_t count) noexcept {
  auto* d = theApp.find(h);
  return d ? d->SetMaxErrorHistory(count) : 0;
}

// The 18-byte memory question is left as it came: this recorder needs no host memory check.
EXPORT std::int32_t CheckWriterMemory(DriveHandle h, std::uint8_t*) noexcept { return theApp.find(h) ? 1 : 0; }

EXPORT std::int32_t RemountMedia(DriveHandle h) noexcept {
  auto* d = theApp.find(h);
  return d ? d->RemountMedia() : 0;
}

EXPORT std::uint32_t GetErrorLogState(DriveHandle h) noexcept {
  auto* d = theApp.find(h);
  return d ? d->GetErrorLogState() : 0;
}

EXPORT std::uint32_t SetErrorLogState(DriveHandle h, std::uint32_t flag) noexcept {
  auto* d = theApp.find(h);
  return d ? d->SetErrorLogState(flag) : 0;
}

EXPORT std::uint16_t GetCacheSizeIn16k(DriveHandle h) noexcept {
  auto* d = theApp.find(h);
  return d ? d->GetCacheSizeIn16k() : 0;
}

// With an unknown handle both outputs stay untouched, so the caller should set them beforehand.
EXPORT void GetProgressParams(DriveHandle h, std::uint32_t* progress, std::uint16_t* level) noexcept {
  if (auto* d = theApp.find(h)) d->GetProgressParams(progress, level);
}

EXPORT void SetAbortFlag(DriveHandle h) noexcept {
  if (auto* d = theApp.find(h)) d->SetAbortFlag();
}

EXPORT std::int32_t DiscRecovery(DriveHandle h) noexcept {
  auto* d = theApp.find(h);
  return d ? d->DiscRecovery() : 0;
}

EXPORT std::uint32_t PreparePregap(DriveHandle h, const std::uint8_t* track, const char* fileName) noexcept {
  auto* d = theApp.find(h);
  if (!d || !track) return 0;
  // The cast also accepts classes derived from RCD1000WoDrive, among them RCD200WoDrive. Without
  // such a drive or a file name, the track attributes are still stored and the answer is 0.
  auto* recorder = dynamic_cast<burnerdrv::RCD1000WoDrive*>(d);
  if (!recorder || !fileName) {
    d->SetTrackAttributes(track);
    return 0;
  }
  try {
    return recorder->PreparePregap(track, fileName);
  } catch (...) {
    return 0;
  }
}

EXPORT std::int32_t PrepareTrack(DriveHandle h, std::uint32_t value) noexcept {
  auto* d = theApp.find(h);
  return d ? d->PrepareTrack(value) : 0;
}

EXPORT std::int32_t WritePacket(DriveHandle h, const std::uint8_t* track, const std::uint8_t* source) noexcept {
  auto* d = theApp.find(h);
  if (!d || !track || !source) return 0;
  // The attributes and source are stored anew for each packet, before the call that writes from
  // them, in the same order as in WriteTrack.
  d->SetTrackAttributes(track);
  setSource(*d, source);
  return d->WritePacketData();
}

EXPORT std::int32_t CloseTrack(DriveHandle h) noexcept {
  auto* d = theApp.find(h);
  return d ? d->WritePacketData() : 0;
}

EXPORT std::int32_t WriteSession(DriveHandle h, const std::uint8_t* track, const std::uint8_t* source) noexcept {
  auto* d = theApp.find(h);
  if (!d || !track || !source) return 0;
  d->SetTrackAttributes(track);
  setSource(*d, source);
  return 1;
}
