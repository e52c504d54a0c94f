/*
 * Holds the neutral base behaviour of a track source and a process-wide map from names to their
 * replacements. The delivery methods here do nothing and answer kDelivered, so a caller that goes
 * through its sources moves on to the next one. The map is reached through the functions at the
 * end, which each take its lock; a name without an entry maps to itself.
 */
#include "model/engine/track_resource.h"

#include <map>
#include <mutex>

namespace engine {

using platform::CArchive;
using platform::CArchiveException;
using platform::CObject;
IMPLEMENT_SERIAL(TrackResource, CObject, 0)

void SourceDescriptor::SetForm(std::uint32_t mode, bool empty) {
  // Two bits make up submode: 8 is set for a piece that is not empty, 32 for a mode other than 2.
  // Mode 2 with data gives 8, another mode with data 32 + 8 = 40.
  flags = empty ? kPieceFormEmpty : kPieceForm;
  if (empty)
    submode = mode == 2 ? 0 : 32;
  else
    submode = mode == 2 ? 8 : 40;
}

void TrackResource::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << std::uint16_t{0};
    return;
  }
  std::uint16_t version = 0;
  ar >> version;
  if (version != 0) throw CArchiveException(CArchiveException::badSchema, "TrackResource");
}

std::uint16_t TrackResource::WriteToImage(CDiscImageFile*, ProgressWindow*, device::CErrorList*) { return kDelivered; }
std::uint16_t TrackResource::WriteToRecorder(PieceSink&, ProgressWindow*, device::CErrorList*) { return kDelivered; }
std::uint16_t TrackResource::WriteToRecorderDirect(PieceSink&, ProgressWindow*, device::TargetDevice*,
                                                   device::CErrorList*) {
  return kDelivered;
}
int TrackResource::IsSameSource(const TrackResource*) const { return 1; }

namespace {

struct NameMap {
  std::mutex lock;
  std::map<std::string, std::string> entries;  // guarded by lock
};
NameMap& nameMap() {
  static NameMap map;
  return map;
}

}  // namespace

int SetNameMapEntry(const std::string& key, const std::string& value) try {
  NameMap& m = nameMap();
  std::scoped_lock guard(m.lock);
  m.entries[key] = value;
  return 1;
} catch (const std::exception&) {
  return 0;
}

std::string MapVolumeName(const std::string& name) {
  NameMap& m = nameMap();
  std::scoped_lock guard(m.lock);
  auto it = m.entries.find(name);
  return it == m.entries.end() ? name : it->second;
}

void ClearNameMap() {
  NameMap& m = nameMap();
  std::scoped_lock guard(m.lock);
  m.entries.clear();
}

void SerializeNameMap(CArchive& ar) {
  NameMap& m = nameMap();
  std::scoped_lock guard(m.lock);
  if (ar.IsStoring()) {
    ar.WriteCount(static_cast<std::uint32_t>(m.entries.size()));
    for (const auto& [key, value] : m.entries) ar << key << value;
    return;
  }
  // Loading replaces the map instead of merging into it; of two equal keys the later one stays.
  m.entries.clear();
  const std::uint32_t n = ar.ReadCount(2);  // two length bytes at least per entry
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string key, value;
    ar >> key >> value;
    m.entries[key] = value;
  }
}

}  // namespace engine
