/*
 * Sets up, archives and resets the track-buffer settings; the file name and size_ stay out of the
 * archive.
 */
#include "discforge/engine/track_buffer.h"

#include "discforge/engine/engine_env.h"

namespace engine {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;
IMPLEMENT_SERIAL(CTrackbufferMgr, CObject, 1)

CTrackbufferMgr::CTrackbufferMgr()
    : threshold_(static_cast<std::uint32_t>(ProfileInt("Advanced", "TrackBufferThresholdInKB", 100)) * 1024u) {}

void CTrackbufferMgr::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << std::uint16_t{0} << archivedSize_ << threshold_;
    return;
  }
  std::uint16_t version = 0;
  ar >> version;
  // Checked before the members are read, so a refused archive leaves archivedSize_ and threshold_
  // at their old values.
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "CTrackbufferMgr");
  ar >> archivedSize_ >> threshold_;
}

int CTrackbufferMgr::Release() {
  fileName_.clear();
  size_ = kDefaultSize;
  return 1;
}

}  // namespace engine
