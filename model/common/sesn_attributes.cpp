/*
 * Moves one session's attributes to and from two byte forms. The packed record keeps the three
 * long fields at 32 bits, while the archive stores 16 bits of each behind a schema word. A value
 * above 0xFFFF therefore survives the record but loses its upper half in an archive. Loading takes
 * the version from the archive, whereas SetAttributes ignores the one in the record.
 */
#include "model/common/sesn_attributes.h"

#include "platform/core/byte_order.h"

namespace common {
namespace {

using platform::CArchive;
using platform::CArchiveException;
using platform::le::get32;
using platform::le::put16;
using platform::le::put32;

}  // namespace

using platform::CObject;
IMPLEMENT_SERIAL(SesnAttributes, CObject, 1)

void SesnAttributes::GetAttributes(SesnAttributesRecord* out) const {
  std::uint8_t* p = out->bytes.data();
  put16(p + 0, version_);
  put32(p + 2, closeMode_);
  put32(p + 6, discFormat_);
  put32(p + 10, reservedLong_);
}

void SesnAttributes::SetAttributes(const SesnAttributesRecord* in) {
  const std::uint8_t* p = in->bytes.data();
  closeMode_ = get32(p + 2);
  discFormat_ = get32(p + 6);
  reservedLong_ = get32(p + 10);
}

void SesnAttributes::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << std::uint16_t{0} << version_ << static_cast<std::uint16_t>(closeMode_)
       << static_cast<std::uint16_t>(discFormat_) << static_cast<std::uint16_t>(reservedLong_);
    return;
  }
  std::uint16_t schema = 0;
  ar >> schema;
  // Checked before any field is read, so a refused archive leaves the object's values as they
  // were.
  if (schema != 0) throw CArchiveException(CArchiveException::badSchema, "SesnAttributes");
  // These locals match the stored 16-bit width and are widened into the members afterwards.
  std::uint16_t close = 0, format = 0, reserved = 0;
  ar >> version_ >> close >> format >> reserved;
  closeMode_ = close;
  discFormat_ = format;
  reservedLong_ = reserved;
}

bool SesnAttributes::SameAttributes(const SesnAttributes& o) const {
  return version_ == o.version_ && closeMode_ == o.closeMode_ && discFormat_ == o.discFormat_ &&
         reservedLong_ == o.reservedLong_;
}

}  // namespace common
