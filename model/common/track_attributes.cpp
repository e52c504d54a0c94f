/*
 * Keeps one track's attributes and moves them between objects, the packed driver record and the
 * archive. SetTrackType ties the block size to the type; copying and record loading call it first
 * and then put the source's own block size and audio flag over its choice. Archive loading
 * bypasses it and stores the fields as read.
 */
#include "model/common/track_attributes.h"

#include "platform/core/byte_order.h"

namespace common {
namespace {
using platform::le::get16;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

using platform::CArchive;
using platform::CArchiveException;
}  // namespace

using platform::CObject;
IMPLEMENT_SERIAL(TrackAttributes, CObject, 1)

TrackAttributes::TrackAttributes() { SetTrackType(kTrackMode1); }

// The assignment leaves the version alone, so a new copy has to take it here.
TrackAttributes::TrackAttributes(const TrackAttributes& other) : CObject() {
  version_ = other.version_;
  *this = other;
}

TrackAttributes& TrackAttributes::operator=(const TrackAttributes& other) {
  if (this == &other) return *this;
  reservedLong_ = other.reservedLong_;
  // This must come before blockSize_ and audioFlag_, which it may overwrite. A Mode 1 source whose
  // block size was set to 2336 gives 2048 here, and the later line restores 2336.
  SetTrackType(other.trackType_);
  audioControl_ = other.audioControl_;
  blockSize_ = other.blockSize_;
  audioFlag_ = other.audioFlag_;
  reservedWord1_ = other.reservedWord1_;
  reservedWord2_ = other.reservedWord2_;
  return *this;
}

void TrackAttributes::SetTrackType(std::uint32_t type) {
  switch (type) {
    case kTrackAudio:
      blockSize_ = 2352;
      audioFlag_ = 1;
      break;
    case kTrackMode1:
    case kTrackMode2Xa: blockSize_ = 2048; break;
    // 8 subheader bytes plus 2048 data bytes.
    case kTrackMode2Form1: blockSize_ = 2056; break;
    case kTrackMode2Form2: blockSize_ = 2332; break;
    default:
      // The parameter itself is replaced, so the assignment after the switch stores a known type.
      type = kTrackMode1;
      blockSize_ = 2048;
      break;
  }
  trackType_ = type;
}

// The 32-bit fields start at 2, 6 and 10, off their natural alignment, so each is written at its
// byte offset instead of copying a struct.
void TrackAttributes::GetAttributes(TrackAttributesRecord* out) const {
  std::uint8_t* p = out->bytes.data();
  put16(p + 0, version_);
  put32(p + 2, trackType_);
  put32(p + 6, audioControl_);
  put32(p + 10, reservedLong_);
  put16(p + 14, blockSize_);
  put16(p + 16, reservedWord1_);
  put16(p + 18, reservedWord2_);
  p[20] = audioFlag_;
}

void TrackAttributes::SetAttributes(const TrackAttributesRecord* in) {
  const std::uint8_t* p = in->bytes.data();
  reservedLong_ = get32(p + 10);
  // An unknown type such as 7 becomes 1 here, yet the record's block size and audio flag still win
  // because they are loaded afterwards.
  SetTrackType(get32(p + 2));
  audioControl_ = get32(p + 6);
  blockSize_ = get16(p + 14);
  audioFlag_ = p[20];
  reservedWord2_ = get16(p + 18);
  reservedWord1_ = get16(p + 16);
}

void TrackAttributes::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The three 32-bit fields keep only their low 16 bits: an audio control of 0x12345 is archived
    // as 0x2345. The order must match the loading chain below.
    ar << std::uint16_t{0} << version_ << blockSize_ << static_cast<std::uint16_t>(trackType_)
       << static_cast<std::uint16_t>(audioControl_) << static_cast<std::uint16_t>(reservedLong_) << reservedWord1_
       << reservedWord2_ << audioFlag_;
    return;
  }
  std::uint16_t schema = 0;
  ar >> schema;
  // Thrown before a member is changed, so the object keeps its old values.
  if (schema != 0) throw CArchiveException(CArchiveException::badSchema, "TrackAttributes");
  std::uint16_t type = 0, control = 0, reserved = 0;
  ar >> version_ >> blockSize_ >> type >> control >> reserved >> reservedWord1_ >> reservedWord2_ >> audioFlag_;
  // Stored as read: the archived block size stands even when it does not match the type.
  trackType_ = type;
  audioControl_ = control;
  reservedLong_ = reserved;
}

bool TrackAttributes::SameAttributes(const TrackAttributes& o) const {
  return version_ == o.version_ && trackType_ == o.trackType_ && audioControl_ == o.audioControl_ &&
         reservedLong_ == o.reservedLong_ && blockSize_ == o.blockSize_ && audioFlag_ == o.audioFlag_ &&
         reservedWord1_ == o.reservedWord1_ && reservedWord2_ == o.reservedWord2_;
}

}  // namespace common
