/*
 * Keeps one track's source settings and converts them to and from the driver's packed record. The
 * two file names are published as handles in the process-wide handle table, and each object
 * registers and removes its own. Setters and assignment keep names, handles and list kind in step,
 * while FromRecord takes foreign handles as plain values without owning them.
 */
#include "model/common/track_writer_source.h"

#include "platform/core/byte_order.h"
#include "platform/core/handle_table.h"

namespace common {
namespace {
using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;
}  // namespace

TrackWriterSource::~TrackWriterSource() {
  releaseName();
  releaseBufferName();
}

// Members already have their defaults, so the releases in the assignment find no handles to
// remove.
TrackWriterSource::TrackWriterSource(const TrackWriterSource& other) { *this = other; }

TrackWriterSource& TrackWriterSource::operator=(const TrackWriterSource& other) {
  if (this == &other) return *this;
  // The old handles go while the strings they were made from are still in place. Both are made
  // anew only after the new names have been copied.
  releaseName();
  releaseBufferName();
  formatWord = other.formatWord;
  speedCode = other.speedCode;
  simulation = other.simulation;
  sourceCount = other.sourceCount;
  trackLength = other.trackLength;
  unused = other.unused;
  listKind = other.listKind;
  memoryList = other.memoryList;
  progressCallback = other.progressCallback;
  progressValue = other.progressValue;
  completionCallback = other.completionCallback;
  completionValue = other.completionValue;
  pregapFlag = other.pregapFlag;
  reserved1 = other.reserved1;
  reserved2 = other.reserved2;
  reservedWord = other.reservedWord;
  namePointer = other.namePointer;
  rawFlag = other.rawFlag;
  cdPlusFlag = other.cdPlusFlag;
  listFile = other.listFile;
  trackBufferFile = other.trackBufferFile;
  if (other.nameHandle_) registerName();
  // A name pointer that is not the source's own handle, such as one loaded by FromRecord, stays
  // the plain value copied above.
  if (other.bufferNameHandle_ && other.namePointer == other.bufferNameHandle_) registerBufferName();
  return *this;
}

void TrackWriterSource::registerName() {
  releaseName();
  // The extra character is the terminating NUL, which readers of the range look for: a
  // 17-character path is registered as 18.
  nameHandle_ = platform::HandleTable::process().addRange(listFile.c_str(), listFile.size() + 1);
}

void TrackWriterSource::releaseName() {
  if (nameHandle_) platform::HandleTable::process().remove(nameHandle_);
  // Zero means no handle, so a repeated call does nothing.
  nameHandle_ = 0;
}

void TrackWriterSource::registerBufferName() {
  releaseBufferName();
  bufferNameHandle_ = platform::HandleTable::process().addRange(trackBufferFile.c_str(), trackBufferFile.size() + 1);
  namePointer = bufferNameHandle_;
}

void TrackWriterSource::releaseBufferName() {
  if (!bufferNameHandle_) return;
  platform::HandleTable::process().remove(bufferNameHandle_);
  // Cleared only while it still carries the removed handle; a value stored there by other means
  // stays.
  if (namePointer == bufferNameHandle_) namePointer = 0;
  bufferNameHandle_ = 0;
}

void TrackWriterSource::SetTrackBufferFile(const std::string& name) {
  releaseBufferName();
  trackBufferFile = name;
  // An empty name registers nothing, so the object's own name pointer stays 0 after the release.
  if (!trackBufferFile.empty()) registerBufferName();
}

void TrackWriterSource::SetSourceFile(const std::string& name) {
  listFile = name;
  listKind = kListFile;
  memoryList = 0;
  registerName();
}

void TrackWriterSource::SetBufferSource(std::uint32_t memoryListHandle) {
  releaseName();
  listFile.clear();
  listKind = kListInMemory;
  memoryList = memoryListHandle;
}

// The u16 at 8 puts the following 32-bit fields on offsets such as 10 and 14, and the u16 at 54
// brings them back to multiples of four. The last field, at 64, ends the record at 68.
void TrackWriterSource::ToRecord(std::uint8_t (&out)[kRecordSize], std::uint32_t listPointer) const {
  put16(out + 0, formatWord);
  put16(out + 2, speedCode);
  put32(out + 4, simulation);
  put16(out + 8, sourceCount);
  put32(out + 10, trackLength);
  put32(out + 14, unused);
  put32(out + 18, listKind);
  put32(out + 22, listPointer);
  put32(out + 26, progressCallback);
  put32(out + 30, progressValue);
  put32(out + 34, completionCallback);
  put32(out + 38, completionValue);
  put32(out + 42, pregapFlag);
  put32(out + 46, reserved1);
  put32(out + 50, reserved2);
  put16(out + 54, reservedWord);
  put32(out + 56, namePointer);
  put32(out + 60, rawFlag);
  put32(out + 64, cdPlusFlag);
}

std::uint32_t TrackWriterSource::FromRecord(const std::uint8_t (&in)[kRecordSize]) {
  formatWord = get16(in + 0);
  speedCode = get16(in + 2);
  simulation = get32(in + 4);
  sourceCount = get16(in + 8);
  trackLength = get32(in + 10);
  unused = get32(in + 14);
  listKind = get32(in + 18);
  const std::uint32_t listPointer = get32(in + 22);
  // For a list file the pointer is only returned. Keeping it in nameHandle_ would make this object
  // remove a handle that another one registered.
  if (listKind != kListFile) memoryList = listPointer;
  progressCallback = get32(in + 26);
  progressValue = get32(in + 30);
  completionCallback = get32(in + 34);
  completionValue = get32(in + 38);
  pregapFlag = get32(in + 42);
  reserved1 = get32(in + 46);
  reserved2 = get32(in + 50);
  reservedWord = get16(in + 54);
  // Held without ownership: the destructor removes bufferNameHandle_, not this value.
  namePointer = get32(in + 56);
  rawFlag = get32(in + 60);
  cdPlusFlag = get32(in + 64);
  return listPointer;
}

}  // namespace common
