/*
 * Keeps the facts about one disc, with their archive form, and an owning table of contents limited
 * to 99 tracks and 99 sessions. The limit keeps the counts within the 8-bit indexes of the
 * getters.
 */
#include "model/device/target_disc.h"

namespace device {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;
IMPLEMENT_SERIAL(CTargetDisc, CObject, 0)

void CTargetDisc::Reset() {
  blankDisc = 0;
  signature = 0;
  blocks = 0;
  tracks = 0;
  nextAddress = 0;
  name.clear();
}

bool CTargetDisc::Differs(const CTargetDisc& o) const {
  return signature != o.signature || blocks != o.blocks || tracks != o.tracks || nextAddress != o.nextAddress;
}

void CTargetDisc::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The order must match the loading branch below, which reads the flag through a 16-bit local
    // for the same width.
    ar << std::uint16_t{0} << static_cast<std::uint16_t>(blankDisc) << signature << blocks << tracks << nextAddress
       << name;
    return;
  }
  std::uint16_t version = 0, blank = 0;
  ar >> version;
  // Checked before the fields are read, so a refused version leaves the object unchanged.
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "CTargetDisc");
  ar >> blank >> signature >> blocks >> tracks >> nextAddress >> name;
  blankDisc = blank;
}

void CDiscToc::Clear() {
  tracks_.clear();
  sessions_.clear();
  closing_.reset();
}

int CDiscToc::AddTrack(std::unique_ptr<CTocTrack> entry) {
  // A refused entry is destroyed on return, as ownership has already passed in.
  if (!entry || tracks_.size() >= kMaxEntries) return 0;
  tracks_.push_back(std::move(entry));
  return 1;
}

int CDiscToc::AddSession(std::unique_ptr<CTocSession> entry) {
  if (!entry || sessions_.size() >= kMaxEntries) return 0;
  sessions_.push_back(std::move(entry));
  return 1;
}

void CDiscToc::SetClosing(std::unique_ptr<CTocSession> entry) {
  // Without this test, moving the pointer in would delete the object and keep its address.
  if (entry.get() == closing_.get()) {
    (void)entry.release();  // the same object: keep the one we own
    return;
  }
  closing_ = std::move(entry);
}

const CTocTrack* CDiscToc::GetTrack(std::uint8_t index) const {
  return index < tracks_.size() ? tracks_[index].get() : nullptr;
}

const CTocSession* CDiscToc::GetSession(std::uint8_t index) const {
  return index < sessions_.size() ? sessions_[index].get() : nullptr;
}

}  // namespace device
