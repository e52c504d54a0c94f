/*
 * Turns device operations into calls of functions that a driver library exports, found by name at
 * run time. Construction loads the library, opens a drive and fills a table of function pointers;
 * the outcome is one flag, which the operations test before they reach into that table. Structured
 * data crosses the border as packed byte records, built before a call and decoded after it. The
 * write operations take their input from the track, source and session objects held by the base
 * class, so these must be filled first. Destruction closes the drive while the library is still
 * loaded.
 */
#include "model/recording/driver_device.h"

#include <cstring>
#include <vector>

#include "model/common/disc_creation_log.h"
#include "model/device/recorder_error.h"
#include "model/recording/program_log.h"
#include "model/recording/recorder_list.h"
#include "platform/core/byte_order.h"
#include "platform/core/disc_time.h"
#include "platform/core/dynlib.h"
#include "platform/core/handle_table.h"
#include "platform/core/profile.h"

namespace recording {
namespace {

using platform::le::get32;
using platform::le::put32;
using Handle = std::uint32_t;
using Bytes = std::uint8_t*;
using CBytes = const std::uint8_t*;

// A text for a handle field of CreateDriveInfo: lives as long as the call.
class HandedText {
 public:
  explicit HandedText(std::string text) : text_(std::move(text)) {
    // The range is one byte longer than the text so that it includes the terminating zero.
    handle_ = platform::HandleTable::process().addRange(text_.c_str(), text_.size() + 1);
  }
  ~HandedText() { platform::HandleTable::process().remove(handle_); }
  // A copy would remove the same handle a second time when it is destroyed.
  HandedText(const HandedText&) = delete;
  HandedText& operator=(const HandedText&) = delete;
  std::uint32_t handle() const { return handle_; }

 private:
  std::string text_;
  std::uint32_t handle_ = 0;
};

}  // namespace

// A null slot means that the library has no function of that name. A lookup by name checks no
// types, so each signature here must match the driver's own; a wrong one would show only when the
// call is made.
struct CDriverDevice::EntryPoints {
  std::int32_t (*GetTrackWriterVersion)() = nullptr;
  Handle (*CreateDrive)(CBytes) = nullptr;
  // Required.
  Bytes (*GetDriveCaps)(Handle, Bytes) = nullptr;
  std::int32_t (*IsDriveReady)(Handle) = nullptr;
  std::int32_t (*IsMediaPresent)(Handle) = nullptr;
  std::int32_t (*GetMediaInfo)(Handle, Bytes) = nullptr;
  std::int32_t (*ConfirmMedia)(Handle, Bytes, std::uint32_t, std::int32_t) = nullptr;
  std::int32_t (*WriteTrack)(Handle, CBytes, CBytes) = nullptr;
  std::int32_t (*FixateSession)(Handle, CBytes, std::uint32_t) = nullptr;
  std::int32_t (*LockTray)(Handle, std::int32_t) = nullptr;
  std::int32_t (*EjectMedia)(Handle, std::int32_t) = nullptr;
  std::int32_t (*Read)(Handle, std::uint32_t, std::uint16_t, Bytes) = nullptr;
  std::int32_t (*GetNextWriteAddress)(Handle, std::uint32_t, std::uint32_t, std::uint32_t) = nullptr;
  std::int32_t (*GetErrorCount)(Handle) = nullptr;
  std::uint32_t (*GetError)(Handle, std::int32_t, Bytes, std::uint16_t) = nullptr;
  void (*ClearErrors)(Handle) = nullptr;
  std::int32_t (*GetTocData)(Handle, Bytes) = nullptr;
  std::int32_t (*CheckWriterMemory)(Handle, Bytes) = nullptr;
  std::int32_t (*RemountMedia)(Handle) = nullptr;
  std::uint32_t (*GetErrorLogState)(Handle) = nullptr;
  std::uint32_t (*SetErrorLogState)(Handle, std::uint32_t) = nullptr;
  void (*GetProgressParams)(Handle, std::uint32_t*, std::uint16_t*) = nullptr;
  // Optional.
  std::int32_t (*PrepareSession)(Handle, CBytes) = nullptr;
  std::int32_t (*PrepareTrack)(Handle, std::uint32_t) = nullptr;
  std::int32_t (*WritePacket)(Handle, CBytes, CBytes) = nullptr;
  std::int32_t (*CloseTrack)(Handle) = nullptr;
  void (*CleanupSession)(Handle) = nullptr;
  std::uint32_t (*PreparePregap)(Handle, CBytes, const char*) = nullptr;
  std::int32_t (*DiscRecovery)(Handle) = nullptr;
  std::int32_t (*ExchangeDisc)(Handle) = nullptr;
  std::int32_t (*SetPreGap)(Handle, std::uint32_t) = nullptr;
  std::uint16_t (*GetApiVersion)() = nullptr;
};

CDriverDevice::CDriverDevice(const std::string& library, const std::string& driveName, std::uint8_t driveType,
                             std::uint8_t adapter, std::uint8_t target, std::uint8_t lun)
    : device::TargetDevice(false),
      fn_(std::make_unique<EntryPoints>()),
      library_(library),
      driveName_(driveName),
      driveType_(driveType),
      adapter_(adapter),
      target_(target),
      lun_(lun) {
  bind();
}

CDriverDevice::~CDriverDevice() {
  // The handle can be nonzero on a device that never became valid, because bind opens the drive
  // before it checks the remaining functions. Testing the handle instead of the valid flag closes
  // the drive in that case too.
  if (lib_ && drive_ != 0) {
    if (auto destroy = lib_->function<void (*)(Handle)>("DestroyDrive")) destroy(drive_);
  }
  // The function pointers go before the library, as they point into its code.
  fn_.reset();
  lib_.reset();
}

// Each early return leaves the valid flag false, so the object exists but its operations answer
// without calling the driver. The first two functions are bound alone because they are needed to
// open the drive; the others follow once there is a handle.
void CDriverDevice::bind() {
  // Bare names only: a name from the registry never points the program at another folder.
  if (!platform::DynamicLibrary::load(library_, lib_).isOk() || !lib_) {
    lib_.reset();
    ShowRecorderMessage(device::kMsgDriverNotLoaded);
    return;
  }
  EntryPoints& f = *fn_;
  auto look = [&](auto& slot, const char* name) {
    // The slot's own type gives the function type for the lookup, so table and lookup cannot
    // disagree.
    slot = lib_->function<std::remove_reference_t<decltype(slot)>>(name);
    return slot != nullptr;
  };
  if (!look(f.GetTrackWriterVersion, "GetTrackWriterVersion") || !look(f.CreateDrive, "CreateDrive")) {
    ShowRecorderMessage(device::kMsgDriverNotLoaded);
    return;
  }
  // A negative version is only reported; binding goes on and CreateDrive decides whether the drive
  // can be used.
  if (f.GetTrackWriterVersion() < 0) ShowRecorderMessage(device::kMsgTrackWriterFailed);

  // The record is 16 bytes: four single bytes, then three little-endian 32-bit handles at offsets
  // 4, 8 and 12 for the product key, the drive name and the log path.
  std::uint8_t info[16] = {driveType_, adapter_, target_, lun_};
  const HandedText root{std::string(platform::kDiscforgeProductKey)}, name{driveName_};
  common::CDiscCreationLog& log = GetDiscCreationLog();
  // Declared outside the condition so that the handle is still registered when CreateDrive runs.
  // Without a usable log the field holds 0.
  std::unique_ptr<HandedText> trace;
  if (log.IsUsable()) trace = std::make_unique<HandedText>(log.GetPath());
  put32(info + 4, root.handle());
  put32(info + 8, name.handle());
  put32(info + 12, trace ? trace->handle() : 0);
  drive_ = f.CreateDrive(info);
  if (drive_ == 0) {
    ShowRecorderMessage(device::kMsgDriverNotConfigured);
    return;
  }

  bool all = true;
  // The &= operator does not short-circuit, so the lookups go on after a missing name and a single
  // message covers however many are absent.
  all &= look(f.GetDriveCaps, "GetDriveCaps");
  all &= look(f.IsDriveReady, "IsDriveReady");
  all &= look(f.IsMediaPresent, "IsMediaPresent");
  all &= look(f.GetMediaInfo, "GetMediaInfo");
  all &= look(f.ConfirmMedia, "ConfirmMedia");
  all &= look(f.WriteTrack, "WriteTrack");
  all &= look(f.FixateSession, "FixateSession");
  all &= look(f.LockTray, "LockTray");
  all &= look(f.EjectMedia, "EjectMedia");
  all &= look(f.Read, "Read");
  all &= look(f.GetNextWriteAddress, "GetNextWriteAddress");
  all &= look(f.GetErrorCount, "GetErrorCount");
  all &= look(f.GetError, "GetError");
  all &= look(f.ClearErrors, "ClearErrors");
  all &= look(f.GetTocData, "GetTocData");
  all &= look(f.CheckWriterMemory, "CheckWriterMemory");
  all &= look(f.RemountMedia, "RemountMedia");
  all &= look(f.GetErrorLogState, "GetErrorLogState");
  all &= look(f.SetErrorLogState, "SetErrorLogState");
  all &= look(f.GetProgressParams, "GetProgressParams");
  // These results are ignored: a missing function leaves its slot null, and the method that uses
  // it tests for that.
  look(f.PrepareSession, "PrepareSession");
  look(f.PrepareTrack, "PrepareTrack");
  look(f.WritePacket, "WritePacket");
  look(f.CloseTrack, "CloseTrack");
  look(f.CleanupSession, "CleanupSession");
  look(f.PreparePregap, "PreparePregap");
  look(f.DiscRecovery, "DiscRecovery");
  look(f.ExchangeDisc, "ExchangeDisc");
  look(f.SetPreGap, "SetPreGap");
  look(f.GetApiVersion, "GetApiVersion");
  // A driver without GetApiVersion counts as version 0, which differs from kApiVersion, so it is
  // refused like one with another version.
  const std::uint16_t version = f.GetApiVersion ? f.GetApiVersion() : 0;
  bound_ = all && version == kApiVersion;
  if (!bound_) ShowRecorderMessage(device::kMsgDriverNotValid);
}

void CDriverDevice::GetScsiAddress(std::uint8_t* host, std::uint8_t* target, std::uint8_t* lun) {
  if (host) *host = adapter_;
  if (target) *target = target_;
  if (lun) *lun = lun_;
}

// A disc with 300000 blocks gets 311250 when its session bytes are 0 and 1, and 306750 otherwise.
// It must run once per decoded record, since a second call would add the overhead again.
void CDriverDevice::AddSessionOverhead(common::CMediaInfo& info) {
  if (!(info.flags & 0x0001)) return;
  info.blocks += info.firstSession == 0 && info.lastSession == 1 ? platform::kFirstSessionOverhead
                                                                 : platform::kLaterSessionOverhead;
}

// Errors are cleared only when there were none before the query. If some were already waiting,
// clearing would lose them too, so the whole list stays, including what the query added.
void CDriverDevice::dropQueryErrors(int before) {
  if (before == 0 && GetErrorCount() != 0) ClearErrors();
}

void CDriverDevice::GetDriveCaps(common::DriveCaps& out) {
  if (!bound_) return;
  std::uint8_t rec[common::DriveCaps::kRecordSize] = {};
  fn_->GetDriveCaps(drive_, rec);
  out.FromDriverRecord(rec);
}

// An unbound device leaves the caller's object unchanged. The record starts zeroed, so bytes the
// driver does not fill are decoded as 0.
void CDriverDevice::GetMediaInfo(common::CMediaInfo& out) {
  if (!bound_) return;
  std::uint8_t rec[common::CMediaInfo::kRecordSize] = {};
  const int before = GetErrorCount();
  fn_->GetMediaInfo(drive_, rec);
  dropQueryErrors(before);
  // The driver gets a buffer of the full record size, but only its first 17 bytes are decoded; the
  // copy gives them the fixed array size passed to the decoder.
  std::uint8_t first[17];
  std::memcpy(first, rec, sizeof first);
  out.FromDriverRecord(first);
  AddSessionOverhead(out);
}

// An unbound device answers 1 and leaves the output untouched. Otherwise the media record is
// decoded whatever the driver answers, so the output changes even when the answer reports a
// problem.
int CDriverDevice::ConfirmMedia(common::CMediaInfo& out, std::uint32_t expectedId, int lock) {
  if (!bound_) return 1;
  std::uint8_t rec[common::CMediaInfo::kRecordSize] = {};
  const int before = GetErrorCount();
  const int answer = fn_->ConfirmMedia(drive_, rec, expectedId, lock);
  dropQueryErrors(before);
  std::uint8_t first[17];
  std::memcpy(first, rec, sizeof first);
  out.FromDriverRecord(first);
  AddSessionOverhead(out);
  return answer;
}

bool CDriverDevice::IsMediaPresent() { return bound_ && fn_->IsMediaPresent(drive_) != 0; }
bool CDriverDevice::IsDriveReady() { return bound_ && fn_->IsDriveReady(drive_) != 0; }
int CDriverDevice::GetErrorCount() { return bound_ ? fn_->GetErrorCount(drive_) : 0; }

void CDriverDevice::ClearErrors() {
  if (bound_) fn_->ClearErrors(drive_);
}

// Null means that the device is unbound or the driver returned 0 for this index.
std::unique_ptr<device::CRecorderError> CDriverDevice::GetError(int index) {
  if (!bound_) return nullptr;
  device::ErrorRecordBytes buffer = {};
  if (fn_->GetError(drive_, index, buffer, device::kErrorRecordSize) == 0) return nullptr;
  return device::MakeErrorRecord(buffer);
}

bool CDriverDevice::ConvertToc(const std::uint8_t (&b)[kTocSize], device::CDiscToc& out) {
  // Capping both counts at 99 keeps the reads inside the buffer: tracks fill bytes 6 to 599 (99
  // times 6), sessions 600 to 1589 (99 times 10), and the closing entry the last ten bytes.
  const int tracks = std::min<int>(b[0], 99), sessions = std::min<int>(b[1], 99);
  for (int i = 0; i < tracks; ++i) {
    const std::uint8_t* r = b + 6 + 6 * i;
    auto t = std::make_unique<device::CTocTrack>();
    t->number = r[0];
    // Swaps the two halves of the byte: 0x41 becomes 0x14.
    t->control = std::uint8_t(r[1] << 4 | r[1] >> 4);
    t->start = get32(r + 2);
    if (!out.AddTrack(std::move(t))) return false;
  }
  auto session = [](const std::uint8_t* r) {
    auto s = std::make_unique<device::CTocSession>();
    s->byte0 = r[0], s->byte1 = r[1], s->value0 = get32(r + 2), s->value1 = get32(r + 6);
    return s;
  };
  for (int i = 0; i < sessions; ++i)
    if (!out.AddSession(session(b + 600 + 10 * i))) return false;
  // The closing entry is taken only when the 32-bit value at offset 2 is nonzero.
  if (get32(b + 2) != 0) out.SetClosing(session(b + 1590));
  return true;
}

bool CDriverDevice::ReadToc(device::CDiscToc& out) {
  // Cleared before the first check, so a failed read leaves no entries of an earlier disc. If an
  // entry is refused during conversion, those added before it remain.
  out.Clear();
  if (!bound_) return false;
  std::uint8_t buffer[kTocSize] = {};
  if (fn_->GetTocData(drive_, buffer) == 0) return false;
  return ConvertToc(buffer, out);
}

int CDriverDevice::GetErrorLogState() { return bound_ ? int(fn_->GetErrorLogState(drive_)) : 1; }

void CDriverDevice::SetErrorLogState(int flag) {
  if (bound_) fn_->SetErrorLogState(drive_, std::uint32_t(flag));
}

void CDriverDevice::GetProgressParams(std::uint32_t* position, std::uint16_t* level) {
  // Unbound, both outputs keep the values the caller gave them.
  if (bound_) fn_->GetProgressParams(drive_, position, level);
}

bool CDriverDevice::CheckWriterMemory(device::WriterMemoryInfo& info) {
  if (!bound_) return false;
  // Cleared before packing, so no flags of an earlier answer reach the driver or survive a failed
  // call. On failure the other fields stay as the caller set them.
  info.answerFlags = 0;
  std::uint8_t packed[device::WriterMemoryInfo::kPackedSize];
  info.Pack(packed);
  const int answer = fn_->CheckWriterMemory(drive_, packed);
  if (answer != 0) info.Unpack(packed);
  return answer != 0;
}

bool CDriverDevice::WriteTrack() {
  if (!bound_) return false;
  common::TrackAttributesRecord track;
  track_.GetAttributes(&track);
  std::uint8_t source[common::TrackWriterSource::kRecordSize];
  source_.ToRecord(source);
  // A zero flag gives the standard two seconds, 150 blocks. Otherwise the track's word counts
  // seconds: 3 gives 225 at 75 blocks per second.
  const std::uint32_t pregap =
      source_.pregapFlag == 0 ? 150 : std::uint32_t(track_.reservedWord2()) * platform::kBlocksPerSecond;
  // The length goes to the driver before the write, and a refusal ends the call with nothing
  // written. A driver without SetPreGap writes the track without being told the length.
  if (fn_->SetPreGap && fn_->SetPreGap(drive_, pregap) == 0) return false;
  return fn_->WriteTrack(drive_, track.bytes.data(), source) != 0;
}

bool CDriverDevice::WritePacket() {
  if (!bound_ || !fn_->WritePacket) return false;
  common::TrackAttributesRecord track;
  track_.GetAttributes(&track);
  std::uint8_t source[common::TrackWriterSource::kRecordSize];
  source_.ToRecord(source);
  return fn_->WritePacket(drive_, track.bytes.data(), source) != 0;
}

bool CDriverDevice::FixateSession(int flag) {
  if (!bound_) return false;
  common::SesnAttributesRecord session;
  sesn_.GetAttributes(&session);
  return fn_->FixateSession(drive_, session.bytes.data(), std::uint32_t(flag)) != 0;
}

bool CDriverDevice::LockTray(int lock) { return bound_ && fn_->LockTray(drive_, lock) != 0; }
bool CDriverDevice::EjectMedia(int flag) { return bound_ && fn_->EjectMedia(drive_, flag) != 0; }

bool CDriverDevice::Read(std::uint32_t firstBlock, std::uint32_t count, void* buffer) {
  // The driver takes a 16-bit count, so a larger one is refused here; 65536 would otherwise be cut
  // to 0.
  return bound_ && buffer && count <= 0xFFFF &&
         fn_->Read(drive_, firstBlock, std::uint16_t(count), static_cast<std::uint8_t*>(buffer)) != 0;
}

std::int32_t CDriverDevice::GetNextWriteAddress(std::uint8_t value, std::uint32_t dataMode, int newSession) {
  // -1 is the answer when no driver can be asked.
  if (!bound_) return -1;
  const int before = GetErrorCount();
  const std::int32_t answer = fn_->GetNextWriteAddress(drive_, value, dataMode, std::uint32_t(newSession));
  dropQueryErrors(before);
  return answer;
}

bool CDriverDevice::RemountMedia() { return bound_ && fn_->RemountMedia(drive_) != 0; }
bool CDriverDevice::DiscRecovery() { return bound_ && fn_->DiscRecovery && fn_->DiscRecovery(drive_) != 0; }
bool CDriverDevice::ExchangeDisc() { return bound_ && fn_->ExchangeDisc && fn_->ExchangeDisc(drive_) != 0; }

bool CDriverDevice::PrepareSession(const common::SesnAttributes& session) {
  if (!bound_) return false;
  // A driver without this step has nothing to prepare, so the answer is success and the write can
  // go on. PrepareTrack treats a missing function the same way, whereas DiscRecovery, ExchangeDisc
  // and WritePacket answer false.
  if (!fn_->PrepareSession) return true;
  common::SesnAttributesRecord packed;
  session.GetAttributes(&packed);
  return fn_->PrepareSession(drive_, packed.bytes.data()) != 0;
}

bool CDriverDevice::PrepareTrack(std::uint32_t value) {
  if (!bound_) return false;
  return !fn_->PrepareTrack || fn_->PrepareTrack(drive_, value) != 0;
}

// The attributes come from the held track, so it must already describe the track whose pregap is
// meant. 0 is also the answer when the driver lacks the function.
std::uint32_t CDriverDevice::PreparePregap(const std::string& fileName) {
  if (!bound_ || !fn_->PreparePregap) return 0;
  common::TrackAttributesRecord track;
  track_.GetAttributes(&track);
  return fn_->PreparePregap(drive_, track.bytes.data(), fileName.c_str());
}

void CDriverDevice::CleanupSession() {
  if (bound_ && fn_->CleanupSession) fn_->CleanupSession(drive_);
}

}  // namespace recording
