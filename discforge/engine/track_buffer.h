#pragma once
// The disc's track-buffer file (CTrackbufferMgr): here its settings and archive, the name and the
// reserved size that the disc model reads and sets. Creating, filling and releasing the file
// itself belong to the track-buffer code that the file-system data source drives.
// User-interface thread (size read by the background worker while it plans).
#include <cstdint>
#include <string>

#include "platform/core/archive.h"

namespace engine {

class CTrackbufferMgr : public platform::CObject {
  DECLARE_SERIAL(CTrackbufferMgr)
 public:
  static constexpr std::uint32_t kDefaultSize = 6291456;

  // threshold = "Advanced"/"TrackBufferThresholdInKB" (100) x 1024.
  CTrackbufferMgr();

  // u16 0, u32 archivedSize, u32 threshold; another word on loading throws badSchema.
  void Serialize(platform::CArchive& ar) override;

  // Forgets the file: name empty, size back to the default. Answers 1.
  int Release();

  void SetName(const std::string& path) { fileName_ = path; }
  const std::string& GetName() const { return fileName_; }
  std::uint32_t GetSize() const { return size_; }
  void SetSize(std::uint32_t size) { size_ = size; }
  std::uint32_t GetThreshold() const { return threshold_; }
  void SetThreshold(std::uint32_t bytes) { threshold_ = bytes; }
  std::uint32_t GetArchivedSize() const { return archivedSize_; }

 private:
  std::string fileName_;
  std::uint32_t size_ = kDefaultSize;
  std::uint32_t archivedSize_ = kDefaultSize;
  std::uint32_t threshold_ = 0;
};

}  // namespace engine
