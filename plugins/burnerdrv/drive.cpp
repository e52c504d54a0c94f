/*
 * Talks to a CD recorder over SCSI: it builds command blocks, sends them through a replaceable
 * command port, and turns the replies into disc, track and session records. Commands worth logging
 * go through Command, which sends them and hands a failure to AddScsiError; probes use SendNoData,
 * which logs nothing and leaves the caller to read the sense data. Both paths overwrite the shared
 * sense_ and lastResult_, so these must be read before the next command goes out. Sense handling
 * also sets bits in status_ that later calls consume, such as the medium-changed and
 * verify-pending marks. Open must run after the port is set, because it passes the drive address
 * on to it.
 */
#include "plugins/burnerdrv/drive.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "model/scsicmd/scsi_cdb.h"
#include "platform/core/byte_order.h"
#include "platform/core/disc_time.h"
#include "platform/core/dynlib.h"
#include "platform/core/registry.h"

namespace burnerdrv {

using namespace scsicmd;

namespace {

using platform::le::put32;

// Offsets of the track-writer parameter block that this half fills.
constexpr std::size_t kParamAdapter = 85, kParamTarget = 86, kParamLun = 87;

}  // namespace

// Reads a setting of up to four bytes as a little-endian number, whatever its registry type: bytes
// 34 12 give 0x1234. A missing key or value, or one longer than four bytes, gives def, but a value
// that exists with no data gives 0.
std::uint32_t ReadSetting(const std::string& root, const std::string& subkey, const std::string& name,
                          std::uint32_t def) {
  const std::string path = root.empty() ? subkey : subkey.empty() ? root : root + "\\" + subkey;
  platform::RegKey key;
  if (!platform::RegKey::open(platform::Hive::localMachine, path, key)) return def;
  platform::RegValue v;
  if (!key.queryValue(name, v) || v.data.size() > 4) return def;
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < v.data.size(); ++i) n |= std::uint32_t(v.data[i]) << (8 * i);
  return n;
}

// Only MODE SELECT(6) and MODE SENSE(6) are retried. Every other command gets a single attempt, so
// a failed write is reported instead of being sent again from here.
int RecorderScsiDevice::Send(ScsiCdb& cdb, SenseData& sense, ScsiBuffer& data, int direction) {
  const std::uint8_t op = cdb.GetByte(0);
  if (op == 0x15 || op == 0x1A) return ExecuteWithRetry(cdb, sense, data, direction);
  return Execute(cdb, sense, data, direction);
}

// Looks for a medium changer on targets 0 to 7 of the adapter, LUN 0, and takes the first one
// found. If the library or one of its four exports is missing, found_ stays false and no device is
// created.
DiscTransporter::DiscTransporter(std::uint8_t adapter) : adapter_(adapter) {
  std::shared_ptr<platform::DynamicLibrary> lib;
  if (!platform::DynamicLibrary::load("busscan", lib)) return;
  auto initialize = lib->function<void* (*)()>("Initialize");
  auto hosts = lib->function<std::uint8_t (*)(void*)>("GetNumHostDll");
  auto inquiry = lib->function<int (*)(void*, std::uint8_t*, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t)>(
      "InquiryDll");
  auto cleanup = lib->function<void (*)(void**)>("Cleanup");
  if (!initialize || !hosts || !inquiry || !cleanup) return;
  void* handle = initialize();
  // busscan checks each address against the adapters it counted, so it counts them first.
  hosts(handle);
  for (std::uint8_t t = 0; t < 8 && !found_; ++t) {
    std::uint8_t answer[36] = {};
    // The whole first INQUIRY byte is compared, so device type 8 (medium changer) counts only when
    // the peripheral qualifier in the top three bits is 0.
    if (inquiry(handle, answer, sizeof answer, t, adapter, 0) == 0 && answer[0] == 8) {
      found_ = true;
      target_ = t;
    }
  }
  cleanup(&handle);
  if (found_) device_ = std::make_unique<ScsiDevice>(adapter_, target_, 0, nullptr);
}

// Element addresses are narrowed to one byte, so callers must keep them within 0 to 255. With no
// changer found it returns 0 and leaves sense as it was.
int DiscTransporter::Exchange(std::uint16_t transport, std::uint16_t source, std::uint16_t first, std::uint16_t second,
                              SenseData& sense) {
  if (!device_) return 0;
  CdbExchangeMedium cdb(0, std::uint8_t(transport), std::uint8_t(source), std::uint8_t(first), std::uint8_t(second), 0);
  ScsiBuffer none(16);
  return device_->Execute(cdb, sense, none, kNoData);
}

// ---- CDWoBase

const platform::CRuntimeClass CDWoBase::classCDWoBase = {"CDWoBase", 0xFFFF, nullptr, &platform::CObject::classCObject};

CDWoBase::CDWoBase() = default;

CDWoBase::~CDWoBase() { ClearErrors(1); }

std::uint8_t* CDWoBase::GetDriveCaps(std::uint8_t* out) {
  if (out) {
    std::uint8_t rec[common::DriveCaps::kRecordSize];
    caps_.ToRecord(rec);
    std::memcpy(out, rec, sizeof rec);
  }
  return out;
}

void CDWoBase::GetSource(std::uint8_t (&out)[common::TrackWriterSource::kRecordSize]) {
  source_.ToRecord(out, source_.memoryList);
}

// Takes over the list returned by FromRecord only when the source kind is kListFile; otherwise
// memoryList keeps its earlier value.
void CDWoBase::SetSource(const std::uint8_t (&record)[common::TrackWriterSource::kRecordSize]) {
  const std::uint32_t list = source_.FromRecord(record);
  if (source_.listKind == common::TrackWriterSource::kListFile) source_.memoryList = list;
}

void CDWoBase::SetTrackAttributes(const std::uint8_t* record) {
  common::TrackAttributesRecord r;
  std::memcpy(r.bytes.data(), record, r.bytes.size());
  track_.SetAttributes(&r);
}

void CDWoBase::SetSessionAttributes(const std::uint8_t* record) {
  common::SesnAttributesRecord r;
  std::memcpy(r.bytes.data(), record, r.bytes.size());
  session_.SetAttributes(&r);
}

// Converts the stored record to its external form, lets GetErrorText add wording, then copies at
// most size bytes and returns the number copied. A bad index, an empty slot or a null buffer gives
// 0. The record stays in the history.
std::uint16_t CDWoBase::GetError(std::int32_t index, std::uint8_t* buffer, std::uint16_t size) {
  if (index < 0 || index >= errorCount_ || std::size_t(index) >= errors_.size() || !errors_[std::size_t(index)])
    return 0;
  std::uint8_t external[kExternalErrorSize] = {};
  const std::uint16_t length = errors_[std::size_t(index)]->ToExternal(external, *this);
  if (GetErrorText(external) != 0) return 0;
  const std::uint16_t n = std::min(size, length);
  if (n && buffer) std::memcpy(buffer, external, n);
  return buffer ? n : 0;
}

void CDWoBase::ClearErrors(int flag) {
  // Keeps the verify-pending bit and drops the rest, including medium-changed, so blocks still
  // awaiting VerifyWrittenBlocks are not forgotten. A zero flag leaves status_ alone.
  if (flag) status_ &= kStatusVerifyPending;
  errors_.clear();
  errorCount_ = 0;
}

void CDWoBase::AddError(std::unique_ptr<GeneralError> record) {
  if (!logging_) return;
  errors_.push_back(std::move(record));
  ++errorCount_;
}

// An index that is negative or past the end appends instead of failing. With logging off the
// record is simply destroyed, as in AddError.
void CDWoBase::InsertError(std::unique_ptr<GeneralError> record, std::int32_t index) {
  if (!logging_) return;
  if (index < 0 || std::size_t(index) > errors_.size())
    errors_.push_back(std::move(record));
  else
    errors_.insert(errors_.begin() + index, std::move(record));
  ++errorCount_;
}

// ---- CDWoDrive

const platform::CRuntimeClass CDWoDrive::classCDWoDrive = {"CDWoDrive", 0xFFFF, nullptr, &CDWoBase::classCDWoBase};

CDWoDrive::CDWoDrive() : params_(new std::uint8_t[kTrkWrtParamsSize]()) {}

CDWoDrive::~CDWoDrive() = default;

void CDWoDrive::SetCommandPort(std::unique_ptr<CommandPort> port) { port_ = std::move(port); }

// Clears the request status first so that a result from the previous command cannot be mistaken
// for this one. Without a port, the sense data is reset and the call counts as failed.
int CDWoDrive::Send(ScsiCdb& cdb, ScsiBuffer& data, int direction) {
  sense_.status[0] = 0;
  if (!port_) {
    sense_ = SenseData();
    lastResult_ = 0;
    return 0;
  }
  lastResult_ = port_->Send(cdb, sense_, data, direction);
  return lastResult_;
}

int CDWoDrive::SendNoData(ScsiCdb& cdb) {
  ScsiBuffer none(16);
  return Send(cdb, none, kNoData);
}

// A command block or buffer that was not built properly is logged and not sent. Exactly 1 from the
// port means success; anything else returns 0, though AddScsiError makes a record only when the
// result was 0.
int CDWoDrive::Command(ScsiCdb& cdb, ScsiBuffer& data, int direction) {
  if (cdb.GetState() != 0 || data.GetState() == 2) return AddBuildError(kKindCommand);
  if (Send(cdb, data, direction) == 1) return 1;
  return AddScsiError(cdb, kKindCommand);
}

int CDWoDrive::CommandNoData(ScsiCdb& cdb) {
  ScsiBuffer none(16);
  return Command(cdb, none, kNoData);
}

void CDWoDrive::Open(std::uint8_t adapter, std::uint8_t target, std::uint8_t lun) {
  transporter_.reset();
  // The changer probe is off unless this setting is nonzero. Bit 0x0008 of the capabilities then
  // mirrors whether a changer was found, and ExchangeMedium checks both.
  if (ReadSetting("devices", "useDiscTransporter", 0) != 0) {
    auto probe = std::make_unique<DiscTransporter>(adapter);
    if (probe->found()) transporter_ = std::move(probe);
  }
  if (transporter_)
    caps_.moreFlags |= 0x0008;
  else
    caps_.moreFlags &= std::uint16_t(~0x0008);
  if (port_) port_->SetAddress(adapter, target, lun);
  params_[kParamTarget] = target;
  params_[kParamLun] = lun;
  params_[kParamAdapter] = adapter;
  const std::uint8_t ops[5] = {0x80, 0x03, 0x12, 0x0A, 0x2A};
  std::memcpy(passOpcodes_, ops, sizeof ops);
  passCount_ = 5;
}

int CDWoDrive::TestAndClearMediaChanged() {
  const int changed = status_ & kStatusMediumChanged;
  status_ &= std::uint16_t(~kStatusMediumChanged);
  return changed;
}

int CDWoDrive::TestUnitReady() {
  ScsiCdb cdb(6);
  return SendNoData(cdb) == 1 ? 1 : 0;
}

int CDWoDrive::ModeSense(ScsiBuffer& buffer, std::uint8_t page, std::uint8_t pageControl) {
  CdbModeSense cdb(6, 0, std::uint16_t(buffer.size()), pageControl, page, 0, 0);
  return Command(cdb, buffer, kDataIn);
}

int CDWoDrive::ModeSelect(ScsiBuffer& buffer, int pageFormat) {
  CdbModeSelect cdb(6, 0, std::uint16_t(buffer.size()), pageFormat ? 1 : 0, 0, 0);
  return Command(cdb, buffer, kDataOut);
}

int CDWoDrive::StartStopUnit(int start, int immediate) {
  CdbStartStopUnit cdb(immediate ? 1 : 0, 0, start ? 1 : 0, 0, 0);
  return CommandNoData(cdb);
}

int CDWoDrive::ReadToc(std::uint8_t track, std::uint8_t format, ScsiBuffer& buffer) {
  CdbReadToc cdb(track, std::uint16_t(buffer.size()), format);
  return Command(cdb, buffer, kDataIn);
}

int CDWoDrive::LockTray(int lock) {
  ScsiCdb cdb(6);
  cdb.SetOpcode(0x1E);
  cdb.SetByte(4, lock ? 1 : 0);
  // Tries a second time because a pending unit attention fails one command and is then cleared.
  // The first failure may still be logged even when the second attempt succeeds.
  if (CommandNoData(cdb)) return 1;
  return CommandNoData(cdb);
}

int CDWoDrive::EjectMedia(int eject) {
  CdbVendorE7 cdb(eject ? 1 : 0, 0);
  if (CommandNoData(cdb)) return 1;
  return CommandNoData(cdb);
}

// Reads one 2048-byte block per command, block i landing at i * 2048, so the fourth starts at
// 6144. A failure midway returns 0 with the earlier blocks already copied. The drive is left at
// the 2048-byte block length.
int CDWoDrive::ReadBlocks(std::uint32_t first, std::uint16_t count, std::uint8_t* buffer) {
  if (!SetBlockLength(2048)) return 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    ScsiBuffer block(2048);
    CdbRead cdb(10, first + i, 1, 0, 0, 0, 0, 0);
    if (!Command(cdb, block, kDataIn)) return 0;
    if (buffer) std::memcpy(buffer + std::size_t(i) * 2048, block.data(), 2048);
  }
  return 1;
}

int CDWoDrive::RemountMedia() {
  const int stopped = StartStopUnit(0, 0);
  // The start is sent even if the stop failed, so the disc is not left stopped; success needs
  // both.
  const int started = StartStopUnit(1, 0);
  return stopped && started ? 1 : 0;
}

int CDWoDrive::ExchangeMedium() {
  if (!(caps_.moreFlags & 0x0008) || !transporter_) return 0;
  if (transporter_->Exchange(0, 2, 1, 3, sense_) == 1) {
    lastResult_ = 1;
    return 1;
  }
  // The changer has its own device, so lastResult_ is set by hand for AddScsiError, which records
  // only when it is 0. The command block below is rebuilt just to be logged; it is not sent.
  lastResult_ = 0;
  CdbExchangeMedium cdb(0, 0, 2, 1, 3, 0);
  return AddScsiError(cdb, kKindCommand);
}

// Unit attention (key 6) is noted as a medium change and retried, up to five times. Not ready (key
// 2) earns one start command and does not use up an attempt; a second one ends the search. At most
// six readiness tests are sent.
int CDWoDrive::IsMediaPresent() {
  bool started = false;
  for (int attempts = 0; attempts < 5;) {
    if (TestUnitReady()) return 1;
    const std::uint8_t key = SenseKey();
    if (key == 6) {
      status_ |= kStatusMediumChanged;
      ++attempts;
    } else if (key == 2 && !started) {
      started = true;
      StartStopUnit(1, 0);
    } else {
      return 0;
    }
  }
  return 0;
}

// Locks before looking so the disc cannot be swapped during the check, and unlocks again unless
// the disc is confirmed; on 0 with lock set, the tray stays locked. An expected value of 0 accepts
// any disc. The record is filled in every case, with defaults when there is no disc.
int CDWoDrive::ConfirmMedia(std::uint8_t* record, std::uint32_t expected, int lock) {
  if (lock) LockTray(1);
  int result;
  if (IsMediaPresent()) {
    common::CMediaInfo info;
    FillMediaInfo(info);
    if (record) info.ToRecord(record);
    result = expected != 0 && expected != info.discId ? 2 : 0;
  } else {
    if (record) common::CMediaInfo().ToRecord(record);
    result = 1;
  }
  if (lock && result != 0) LockTray(0);
  return result;
}

void CDWoDrive::GetMediaInfo(std::uint8_t* out) {
  common::CMediaInfo info;
  FillMediaInfo(info);
  if (out) info.ToRecord(out);
}

// The buffer holds the track count at 0, the session count at 1, 6-byte track entries from 6 and
// 10-byte session entries from 600. The cap of 99 entries keeps them apart: tracks end at 6 + 99 *
// 6 = 600 and sessions at 1590, within the 1600-byte buffer.
int CDWoDrive::GetTocData(std::uint8_t* buffer) {
  if (!buffer) return 0;
  if (IsMediaPresent() && ReadTrackList(buffer)) return ReadSessionList(buffer);
  return 0;
}

int CDWoDrive::ReadTrackList(std::uint8_t* buffer) {
  ScsiBuffer head(12);
  if (!ReadToc(0, 0, head)) return 0;
  const std::uint8_t first = head.GetByte(2), last = head.GetByte(3);
  std::uint8_t count = 0;
  if (first != 0 && last != 0) {
    for (unsigned t = first; t <= last && count < 99; ++t) {
      ScsiBuffer one(12);
      // Twelve bytes hold the 4-byte TOC header and one 8-byte descriptor, so byte 5 is
      // ADR/control, 6 the track number and 8 to 11 the big-endian start address.
      if (!ReadToc(std::uint8_t(t), 0, one)) return 0;
      std::uint8_t* e = buffer + 6 + 6 * count;
      e[0] = one.GetByte(6) & 0x7F;
      // The whole ADR/control byte: the recording side swaps its halves.
      e[1] = one.GetByte(5);
      put32(e + 2, one.GetDwordBE(8));
      ++count;
    }
  }
  buffer[0] = count;
  return 1;
}

int CDWoDrive::ReadSessionList(std::uint8_t* buffer) {
  ScsiBuffer head(12);
  if (!ReadToc(0, 1, head)) return 0;
  const std::uint8_t last = head.GetByte(3);
  std::uint8_t count = 0;
  for (unsigned s = 1; s <= last && count < 99; ++s) {
    ScsiBuffer one(12);
    // A failed read ends the list but keeps the sessions gathered so far, whereas ReadTrackList
    // gives up altogether.
    if (!ReadToc(std::uint8_t(s), 1, one)) break;
    std::uint8_t* e = buffer + 600 + 10 * count;
    e[0] = std::uint8_t(s);
    e[1] = one.GetByte(6);
    put32(e + 2, one.GetDwordBE(8));
    put32(e + 6, 0);
    ++count;
  }
  buffer[1] = count;
  put32(buffer + 2, 0);
  return 1;
}

int CDWoDrive::ReadSessionEntry(std::uint8_t session, std::uint8_t* out) {
  ScsiBuffer one(12);
  if (!ReadToc(session, 1, one)) return 0;
  out[0] = session;
  out[1] = one.GetByte(6);
  put32(out + 2, one.GetDwordBE(8));
  put32(out + 6, 0);
  return 1;
}

void CDWoDrive::FillMediaInfo(common::CMediaInfo& info) {
  // Cleared first so that each early return below leaves a record without stale disc data.
  info.blocks = 0;
  info.firstTrack = info.lastTrack = info.firstSession = info.lastSession = 0;
  info.discId = 0;
  info.discKind = kDiscUnknown;
  info.flags &= std::uint16_t(~0x1F);
  if (!IsMediaPresent()) return;
  ScsiBuffer tracks(12);
  if (!ReadToc(0, 0, tracks)) return;
  info.firstTrack = tracks.GetByte(2);
  info.lastTrack = tracks.GetByte(3);
  ScsiBuffer sessions(12);
  if (!ReadToc(0, 1, sessions)) return;
  info.firstSession = sessions.GetByte(3);
  info.lastSession = std::uint8_t(sessions.GetByte(3) + 1);
  info.blocks = GetCapacity();
  const std::uint8_t medium = GetMediumType();
  // Must be settled before ComputeDiscSignature, which uses this flag to choose between the next
  // writable address and the lead-out.
  if (info.blocks != 0 && !(medium >= 1 && medium <= 6)) info.flags |= 0x0001;
  ComputeDiscSignature(info);
}

// Packs the track count from bit 25, the low 13 bits of the summed track start seconds from bit
// 12, and the disc end divided by 150 below. Two tracks with start seconds summing to 200 and a
// lead-out at block 30000 give 0x4000000 + 0xC8000 + 0xC8 = 0x40C80C8. A failed read leaves discId
// at the 0 set by FillMediaInfo.
void CDWoDrive::ComputeDiscSignature(common::CMediaInfo& info) {
  const std::uint8_t first = info.firstTrack, last = info.lastTrack;
  if (first == 0 || last == 0 || last < first) return;
  const unsigned n = unsigned(last) - first + 1;
  std::uint32_t sum = 0;
  bool audio = false, data = false;
  auto take = [&](const ScsiBuffer& b, std::uint32_t at) {
    sum += b.GetDwordBE(at + 4) / platform::kBlocksPerSecond;
    if (b.GetByte(at + 1) & 0x04)
      data = true;
    else
      audio = true;
  };
  ScsiBuffer all(4 + 8 * n);
  // One read covers the whole table, 4 + 8 * n bytes. If that buffer is not usable, the tracks are
  // read one at a time with the same result.
  if (all.GetState() == 0) {
    if (!ReadToc(first, 0, all)) return;
    for (unsigned k = 0; k < n; ++k) take(all, 4 + 8 * k);
  } else {
    for (unsigned t = first; t <= last; ++t) {
      ScsiBuffer one(12);
      if (!ReadToc(std::uint8_t(t), 0, one)) return;
      take(one, 4);
    }
  }
  std::uint32_t signature = (std::uint32_t(n) << 25) + ((sum & 0x1FFF) << 12);
  if (info.flags & 0x0001) {
    signature += std::uint32_t(GetNextWriteAddress(0, 1, 0)) / 150;
  } else {
    ScsiBuffer leadOut(12);
    if (!ReadToc(0xAA, 0, leadOut)) return;
    signature += leadOut.GetDwordBE(8) / 150;
  }
  info.flags = std::uint16_t(audio ? info.flags | 0x0004 : info.flags & ~0x0004);
  info.flags = std::uint16_t(data ? info.flags | 0x0008 : info.flags & ~0x0008);
  info.discId = signature;
}

// Bit 7 marks the low two bits as meaningful: 0x82 gives 2, while 0x02 gives kDiscUnknown.
std::uint8_t CDWoDrive::GetDiscType() {
  const std::uint8_t m = GetMediumType();
  return (m & 0x80) ? std::uint8_t(m & 3) : std::uint8_t(kDiscUnknown);
}

std::uint32_t CDWoDrive::GetCapacity() {
  ScsiBuffer* buffer = GetCapacityBuffer();
  if (!buffer) return 0;
  CdbVendorE5 cdb(0, 0, 0, 0);
  if (!Command(cdb, *buffer, kDataIn)) return 0;
  return buffer->GetDwordBE(0);
}

// Sends a 4-byte mode header and one 8-byte block descriptor. Byte 3 is the descriptor length, and
// the block size goes into bytes 10 and 11, so it must fit 16 bits.
int CDWoDrive::SetBlockLength(std::uint32_t bytes) {
  ScsiBuffer list(12);
  list.SetByte(3, 8);
  list.SetWordBE(10, std::uint16_t(bytes));
  return ModeSelect(list, 0);
}

// Rechecks the blocks the drive lists after ShouldRecordSense has deferred a write error. Entries
// are 8 bytes apart from offset 8, so the 132-byte buffer yields at most 16.
int CDWoDrive::VerifyWrittenBlocks() {
  if (!(status_ & kStatusVerifyPending)) return 1;
  ScsiBuffer list(132);
  CdbVendorEB cdb(0, 130, 0);
  if (Command(cdb, list, kDataIn)) {
    const std::uint8_t n = list.GetByte(3);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t at = 8 + 8 * i;
      if (at + 4 > list.size()) break;
      const std::uint32_t block = list.GetDwordBE(at);
      CdbVerify10 verify(0, 0, block, 1000, 0);
      // Sent without logging, so that only the sense values tested below become errors, each
      // recorded with its block number.
      if (SendNoData(verify) == 1) continue;
      const std::uint8_t key = SenseKey();
      if ((key == 9 && SenseCode() == 0x65) || key == 3 || key == 8) AddBlockError(block, kKindCommand);
    }
  }
  // Cleared even when the list could not be read, and after the commands above, since their own
  // sense handling may set it again.
  status_ &= std::uint16_t(~kStatusVerifyPending);
  return 1;
}

int CDWoDrive::AddPlainError(std::int16_t code, std::uint8_t kind) {
  if (CanRecord()) AddError(std::make_unique<GeneralError>(code, 0, kind));
  return 0;
}

int CDWoDrive::AddBuildError(std::uint8_t kind) {
  if (CanRecord()) AddError(std::make_unique<GeneralError>(2, 0, kind));
  return 0;
}

int CDWoDrive::AddBlockError(std::uint32_t block, std::uint8_t kind) {
  if (!CanRecord()) return 0;
  auto e = std::make_unique<GeneralErrorLong>(258, 3, kind);
  e->value = block;
  AddError(std::move(e));
  return 0;
}

// Returns 0 so callers can pass the failure straight on. When CanRecord says no, ShouldRecordSense
// is not reached either, so the status_ marks are not updated.
int CDWoDrive::AddScsiError(const ScsiCdb& command, std::uint8_t kind) {
  if (!CanRecord() || lastResult_ != 0) return 0;
  auto e = std::make_unique<GeneralErrorSense>(256, 1, kind);
  e->requestStatus = sense_.status[0];
  e->hostStatus = sense_.hostStatus;
  e->targetStatus = sense_.targetStatus;
  e->commandLength = std::uint8_t(std::min<std::uint32_t>(command.size(), 12));
  for (std::uint8_t i = 0; i < e->commandLength; ++i) e->command[i] = command.GetByte(i);
  e->senseKey = SenseKey();
  e->asc = SenseCode();
  e->ascq = sense_.GetByte(13);
  // Everything needed from sense_ is copied by now, because ShouldRecordSense may send a command
  // that overwrites it. The pointer refers to the caller's command block and is dropped straight
  // after so it cannot dangle.
  failedCommand_ = &command;
  const int record = ShouldRecordSense(command.GetByte(0), e->senseKey, e->asc);
  failedCommand_ = nullptr;
  if (record) AddError(std::move(e));
  return 0;
}

// Decides whether a failure enters the history, with side effects. Recovered errors (key 1) are
// dropped. Key 9 with code 0xD0 is recorded after telling the drive to resume. Key 3 with code
// 0x34 is held back for VerifyWrittenBlocks to sort out block by block.
int CDWoDrive::ShouldRecordSense(std::uint8_t, std::uint8_t senseKey, std::uint8_t code) {
  if (senseKey == 6) status_ |= kStatusMediumChanged;
  if (senseKey == 1) return 0;
  if (senseKey == 9 && code == 0xD0) {
    ResumeAfterWarning();
    return 1;
  }
  if (senseKey == 3 && code == 0x34) {
    status_ |= kStatusVerifyPending;
    return 0;
  }
  return 1;
}

int CDWoDrive::ResumeAfterWarning() {
  CdbVendorEC cdb(0, 0);
  return CommandNoData(cdb);
}

// Adds wording only for sense records with a CHECK CONDITION status. The first matching row wins
// and 0xFF matches any qualifier, so specific rows must come before such a wildcard. Texts are cut
// one byte short to keep a final NUL; string 0x12 gets help id 0x30012.
int CDWoDrive::GetErrorText(std::uint8_t* external) {
  namespace at = sense_at;
  if (!senseTable_ || senseRows_ == 0 || external[2] != 1 || external[at::targetStatus] != 2) return 0;
  for (std::uint16_t i = 0; i < senseRows_; ++i) {
    const SenseRow& row = senseTable_[i];
    if (row.asc != external[at::asc] || (row.ascq != 0xFF && row.ascq != external[at::ascq])) continue;
    const std::string text = LoadString(row.stringId);
    std::memset(external + at::shortText, 0, at::shortTextSize);
    std::memcpy(external + at::shortText, text.data(), std::min(text.size(), at::shortTextSize - 1));
    std::memset(external + at::longText, 0, at::longTextSize);
    std::memcpy(external + at::longText, helpFile_.data(), std::min(helpFile_.size(), at::longTextSize - 1));
    put32(external + at::helpId, 0x30000u + row.stringId);
    break;
  }
  return 0;
}

}  // namespace burnerdrv
