/*
 * Turns recorder failures into readable texts, message ids and fixed-size byte records. Each error
 * class stores the common head first and its own fields behind it; MakeErrorRecord picks the class
 * from the kind byte and lets it load the rest. Texts are assembled from numbered strings found
 * through the tables below, and a code known to the track-writer table takes precedence over the
 * general wording. CErrorList owns the collected records and does all its work on them under one
 * lock.
 */
#include "model/device/recorder_error.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/byte_order.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"

namespace device {
namespace {

using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

// Pairs a track-writer code with the id of its text. The ids run on from 1419 to 1464 while the
// codes have gaps, so an id cannot be computed from its code.
struct TrackWriterCode {
  std::uint16_t code;
  std::uint16_t id;
};

// Searched from the start, as the driver's own table is.
constexpr TrackWriterCode kTrackWriterCodes[] = {
    {0x7FA9, 1419}, {0x7FAA, 1420}, {0x7FAB, 1421}, {0x7FAC, 1422}, {0x7FAD, 1423}, {0x7FAE, 1424}, {0x7FB7, 1425},
    {0x7FB8, 1426}, {0x7FB9, 1427}, {0x7FBA, 1428}, {0x7FBB, 1429}, {0x7FBC, 1430}, {0x7FBD, 1431}, {0x7FBE, 1432},
    {0x7FC6, 1433}, {0x7FC7, 1434}, {0x7FC8, 1435}, {0x7FC9, 1436}, {0x7FCA, 1437}, {0x7FCB, 1438}, {0x7FCC, 1439},
    {0x7FCD, 1440}, {0x7FCE, 1441}, {0x7FD9, 1442}, {0x7FDA, 1443}, {0x7FDB, 1444}, {0x7FDC, 1445}, {0x7FDD, 1446},
    {0x7FDE, 1447}, {0x7FE4, 1448}, {0x7FE5, 1449}, {0x7FE6, 1450}, {0x7FE7, 1451}, {0x7FE8, 1452}, {0x7FE9, 1453},
    {0x7FEA, 1454}, {0x7FEB, 1455}, {0x7FEC, 1456}, {0x7FED, 1457}, {0x7FEE, 1458}, {0x7FF8, 1459}, {0x7FF9, 1460},
    {0x7FFB, 1461}, {0x7FFC, 1462}, {0x7FFD, 1463}, {0x7FFE, 1464},
};
// Stops the build when a row is lost or added by accident.
static_assert(std::size(kTrackWriterCodes) == 46);

constexpr std::uint16_t kTimeoutNoData = 0x7FE6;
constexpr std::int16_t kFirstTrackWriterCode = 0x7FA0;

// The format must take exactly one unsigned long, as the %lX forms do; longer output is cut to fit
// the buffer.
std::string hex(const char* format, unsigned long v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// A fixed-size text of the driver: up to its zero byte, or all of it when it has none.
std::string boundedText(const std::uint8_t* p, std::size_t size) {
  const auto* chars = reinterpret_cast<const char*>(p);
  return std::string(chars, strnlen(chars, size));
}

// The driver's form: a text that fills its field has no zero byte, as loading allows.
void putText(std::uint8_t* p, std::size_t size, const std::string& text) {
  std::memset(p, 0, size);
  std::memcpy(p, text.data(), std::min(text.size(), size));
}

// An empty result means that no row holds the value, which callers take as the sign to look at the
// next status field.
std::string scsiStatusText(const std::pair<std::uint8_t, int>* table, std::size_t n, std::uint8_t value) {
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].first == value) return RecorderText(table[i].second);
  return {};
}

constexpr std::pair<std::uint8_t, int> kRequestStatus[] = {{0x02, 1052}, {0x80, 1053}, {0x81, 1054}, {0x82, 1055}};
constexpr std::pair<std::uint8_t, int> kHostStatus[] = {{0x11, 1056}, {0x12, 1057}, {0x13, 1161}, {0x14, 1059}};
// Values without a row, such as 0x07 or 0x0A, are shown by GetText as a hexadecimal number in text
// 1075.
constexpr std::pair<std::uint8_t, int> kSenseKey[] = {{0x00, 1060}, {0x01, 1062}, {0x02, 1063}, {0x03, 1064},
                                                      {0x04, 1065}, {0x05, 1066}, {0x06, 1067}, {0x08, 1068},
                                                      {0x09, 1069}, {0x0B, 1070}, {0x0D, 1071}};
// Status 2 has no row because GetText explains it from the sense data instead.
constexpr std::pair<std::uint8_t, int> kTargetStatus[] = {{0x00, 1060}, {0x08, 1077}, {0x18, 1061}};

}  // namespace

// No row has the id 0, so 0 can stand for an unknown code.
int TrackWriterMessageId(std::uint16_t code) {
  for (const TrackWriterCode& c : kTrackWriterCodes)
    if (c.code == code) return c.id;
  return 0;
}

// Code 0x7FE6 gives "T7FE6" set into text 1073, followed by text 1450; an unknown code gives an
// empty string, and the callers then fall back to their general text.
std::string TrackWriterText(std::uint16_t code) {
  const int id = TrackWriterMessageId(code);
  if (!id) return {};
  return platform::formatMessage(RecorderText(1073), {hex("T%04lX", code)}) + RecorderText(id);
}

// ---- plain record

std::string CRecorderError::CodeText() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%04X", char(prefix), unsigned(code));
  return platform::formatMessage(RecorderText(1073), {buf});
}

std::string CRecorderError::GetText() const {
  std::string text = CodeText();
  if (code == 2)
    text += RecorderText(1093);
  else if (code == 3)
    text += RecorderText(1094);
  return text;
}

void CRecorderError::Store(ErrorRecordBytes& out) const {
  // Clears the whole record, so bytes a class does not write are 0. Derived classes must therefore
  // call this before storing their own fields, or it would wipe them.
  std::memset(out, 0, kErrorRecordSize);
  put16(out + 0, code);
  // MakeErrorRecord chooses the class by this byte; Load skips it, since the object exists by
  // then.
  out[2] = std::uint8_t(GetKind());
  out[3] = prefix;
}

void CRecorderError::Load(const ErrorRecordBytes& in) {
  code = get16(in + 0);
  prefix = in[3];
}

// ---- SCSI errors

void CScsiError::SetCommand(const std::uint8_t* bytes, std::uint8_t length) {
  // A length of 16 is cut to 12 and the unused tail is zeroed. With null bytes the length is kept
  // and the command reads as zeros.
  commandLength = std::min<std::uint8_t>(length, 12);
  std::memset(command, 0, sizeof command);
  if (bytes) std::memcpy(command, bytes, commandLength);
}

void CScsiError::Store(ErrorRecordBytes& out) const {
  CRecorderError::Store(out);
  out[4] = requestStatus;
  out[5] = hostStatus;
  out[6] = targetStatus;
  out[7] = commandLength;
  std::memcpy(out + 8, command, 12);
  out[20] = sense;
  out[21] = asc;
  out[22] = ascq;
  put32(out + 23, value);
  // The offsets leave 60 bytes for the short text and 256 for the long one, and the 32-bit fields
  // around them are unaligned. Load uses the same offsets, so both must change together.
  putText(out + 27, kShortTextSize, shortText);
  putText(out + 87, kLongTextSize, longText);
  put32(out + 343, loadedMessageId);
}

void CScsiError::Load(const ErrorRecordBytes& in) {
  CRecorderError::Load(in);
  requestStatus = in[4];
  hostStatus = in[5];
  targetStatus = in[6];
  // Going through SetCommand limits a stored length above 12, which keeps GetText's loop inside
  // the command bytes.
  SetCommand(in + 8, in[7]);
  sense = in[20];
  asc = in[21];
  ascq = in[22];
  value = get32(in + 23);
  shortText = boundedText(in + 27, kShortTextSize);
  longText = boundedText(in + 87, kLongTextSize);
  loadedMessageId = get32(in + 343);
}

namespace {
// Whether the text reaches the sense data and takes the short text as its code part.
bool usesShortText(const CScsiError& e) {
  // Repeats the order in which GetText looks for a reason: request status, host status, then
  // target status. A change to that order there must be made here too, or the message id would no
  // longer match the text shown.
  if (!scsiStatusText(kRequestStatus, std::size(kRequestStatus), e.requestStatus).empty()) return false;
  if (!(e.hostStatus == 0x12 && e.targetStatus == 2) &&
      !scsiStatusText(kHostStatus, std::size(kHostStatus), e.hostStatus).empty())
    return false;
  return e.targetStatus == 2 && !e.shortText.empty();
}
}  // namespace

std::uint32_t CScsiError::GetMessageId() const {
  if (HoldsTrackWriterCode()) {
    // The sense byte is the low half of the code: sense 0xE6 makes 0x7FE6, whose id is 1450. A
    // code missing from the table ends at messageId, without a look at loadedMessageId.
    if (const int id = TrackWriterMessageId(std::uint16_t(0x7F00 + sense))) return std::uint32_t(id) | kStringIdMark;
  } else if (loadedMessageId != 0 && usesShortText(*this)) {
    return loadedMessageId;
  }
  return messageId;
}

std::string CScsiError::GetText() const {
  if (HoldsTrackWriterCode()) {
    const std::string text = TrackWriterText(std::uint16_t(0x7F00 + sense));
    if (!text.empty()) return text;
  }
  std::string head = platform::formatMessage(RecorderText(1074), {""});
  std::string reason = scsiStatusText(kRequestStatus, std::size(kRequestStatus), requestStatus);
  // The first field with a known value gives the reason. Host status 0x12 is passed over when the
  // target status is 2, because the sense data says more: sense 0x03 with asc 0x11 then gives the
  // head "(03/11)", text 1064 and, without a short text, text 1076 with 0x11.
  if (reason.empty() && !(hostStatus == 0x12 && targetStatus == 2))
    reason = scsiStatusText(kHostStatus, std::size(kHostStatus), hostStatus);
  if (reason.empty()) {
    if (targetStatus == 2) {
      head = platform::formatMessage(RecorderText(1074), {hex("(%02lX/", sense) + hex("%02lX)", asc)});
      std::string key = scsiStatusText(kSenseKey, std::size(kSenseKey), sense);
      if (key.empty()) key = platform::formatMessage(RecorderText(1075), {hex("0x%02lX", sense)});
      const std::string codePart =
          shortText.empty() ? platform::formatMessage(RecorderText(1076), {hex("0x%02lX", asc)}) : shortText;
      reason = key + ", " + codePart;
    } else {
      reason = scsiStatusText(kTargetStatus, std::size(kTargetStatus), targetStatus);
    }
  }
  // Reached when none of the three status fields has a row, for example target status 0x04 with
  // request and host status 0.
  if (reason.empty()) reason = RecorderText(1078);
  std::string bytes;
  for (std::uint8_t i = 0; i < commandLength; ++i) bytes += hex("%02lX ", command[i]);
  return CodeText() + head + reason + platform::formatMessage(RecorderText(1083), {bytes});
}

bool CScsiError::IsBufferUnderrun() const {
  // The sum matches only for sense 0xE6. IsWriteTimeout tests the same code, so one record can
  // answer true to both.
  return asc == 0xAD || (HoldsTrackWriterCode() && 0x7F00 + sense == kTimeoutNoData);
}

bool CScsiError::IsWriteTimeout() const {
  return HoldsTrackWriterCode() && 0x7F00 + sense == kTimeoutNoData &&
         platform::Profile().GetProfileInt("Advanced", "IncreaseWriteSize", 0) == 0;
}

// ---- file errors

CFileError::CFileError() { messageId = 1087 | kStringIdMark; }

void CFileError::SetCode(std::uint16_t c) {
  code = c;
  int id = 1087;
  // The comparison is signed, so 0xFFF0 counts as -16 and gets text 1193 rather than a table
  // lookup. 0x7FAE is looked up and gives 1424; 0x7FA0 has no row and keeps the general 1087.
  const auto s = std::int16_t(c);
  if (s < kFirstTrackWriterCode) {
    switch (s) {
      case 2: id = 1084; break;
      case 3: id = 1085; break;
      case 4: id = 1086; break;
      case 5: id = 1088; break;
      case 6: id = 1089; break;
      case -16: id = 1193; break;
      case -15: id = 1194; break;
      default: break;
    }
  } else if (const int table = TrackWriterMessageId(c)) {
    id = table;
  }
  messageId = std::uint32_t(id) | kStringIdMark;
}

void CFileError::SetValue(std::uint32_t v) {
  value = v;
  valueText = "# " + std::to_string(v);
}

void CFileError::Store(ErrorRecordBytes& out) const {
  CRecorderError::Store(out);
  put16(out + 4, code);
  put32(out + 6, value);
}

void CFileError::Load(const ErrorRecordBytes& in) {
  CRecorderError::Load(in);
  // The message id and the value's text are not in the record; the two setters rebuild them from
  // the stored numbers.
  SetCode(get16(in + 4));
  SetValue(get32(in + 6));
}

std::string CFileError::GetText() const {
  if (std::int16_t(code) >= kFirstTrackWriterCode) {
    const std::string text = TrackWriterText(code);
    if (!text.empty()) return text;
  }
  // Removes the mark that SetCode added, leaving the plain string id. Text 1087 is the general
  // one, so it is given the code as well as the value.
  const int id = int(messageId & 0xFFFF);
  if (id == 1087) return CodeText() + platform::formatMessage(RecorderText(id), {hex("0x%02lX", code), valueText});
  return CodeText() + platform::formatMessage(RecorderText(id), {valueText});
}

// ---- address errors

void CAddressError::Store(ErrorRecordBytes& out) const {
  CRecorderError::Store(out);
  put32(out + 4, value);
}

void CAddressError::Load(const ErrorRecordBytes& in) {
  CRecorderError::Load(in);
  value = get32(in + 4);
}

std::string CAddressError::GetText() const {
  return CodeText() + platform::formatMessage(RecorderText(1090), {hex("0x%08lX", value)});
}

std::unique_ptr<CRecorderError> MakeErrorRecord(const ErrorRecordBytes& in) {
  std::unique_ptr<CRecorderError> record;
  switch (in[2]) {
    case 1: record = std::make_unique<CScsiError>(); break;
    case 2: record = std::make_unique<CFileError>(); break;
    case 3: record = std::make_unique<CAddressError>(); break;
    // An unknown kind still yields a record, with its code and prefix but nothing from the bytes
    // behind them.
    default: record = std::make_unique<CRecorderError>(); break;
  }
  record->Load(in);
  return record;
}

// ---- the list

int CErrorList::Add(std::unique_ptr<CRecorderError> record) {
  if (!record) return 0;
  std::scoped_lock guard(lock_);
  try {
    records_.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    // When the vector cannot grow, the list is unchanged and `record` still owns the error, which
    // is freed on return.
    return 0;
  }
  return 1;
}

std::size_t CErrorList::GetCount() const {
  // Another thread may add or clear records once the lock is released, so a count can be out of
  // date; the methods taking an index check it again.
  std::scoped_lock guard(lock_);
  return records_.size();
}

void CErrorList::RemoveAll() {
  std::scoped_lock guard(lock_);
  records_.clear();
}

std::string CErrorList::GetText(std::size_t index) const {
  // The text is built under the lock, so RemoveAll on another thread cannot delete the record
  // meanwhile.
  std::scoped_lock guard(lock_);
  return index < records_.size() ? records_[index]->GetText() : std::string();
}

std::uint32_t CErrorList::GetMessageId(std::size_t index) const {
  std::scoped_lock guard(lock_);
  return index < records_.size() ? records_[index]->GetMessageId() : 0;
}

std::optional<std::string> CErrorList::GetLongText(std::size_t index) const {
  std::scoped_lock guard(lock_);
  if (index >= records_.size()) return std::nullopt;
  const char* text = records_[index]->GetLongText();
  // Copied before the lock is released, as the pointer may not outlive the record. A bad index and
  // a record without a long text both give nullopt.
  return text ? std::optional<std::string>(text) : std::nullopt;
}

int CErrorList::GetKind(std::size_t index) const {
  std::scoped_lock guard(lock_);
  // -1 marks a bad index and differs from the kinds 1 to 3 that MakeErrorRecord knows.
  return index < records_.size() ? records_[index]->GetKind() : -1;
}

}  // namespace device
