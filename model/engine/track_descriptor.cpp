/*
 * Keeps the ordered sources of one track and turns their separate deliveries into a single result.
 * WriteToImage and WriteToRecorder run the sources through deliver, which stops at the first one
 * that does not deliver, while WriteSingle asks the first source alone. On the way to a recorder,
 * addGap runs before and after the sources and can add a piece of gap data to the sink. The gap
 * file names stay in the track until ReleaseTempFiles hands them back.
 */
#include "model/engine/track_descriptor.h"

#include <new>

#include "model/device/target_device.h"
#include "model/engine/disc_image_file.h"
#include "model/engine/engine_messages.h"
#include "model/engine/ob_array.h"

namespace engine {

using common::TrackAttributes;
using platform::CArchive;
using platform::CArchiveException;
IMPLEMENT_SERIAL(TrackDescriptor, TrackAttributes, 1)

TrackDescriptor::~TrackDescriptor() = default;

TrackResource* TrackDescriptor::GetSourceAt(int i) const {
  return i >= 0 && static_cast<std::size_t>(i) < sources_.size() ? sources_[static_cast<std::size_t>(i)].get()
                                                                 : nullptr;
}

int TrackDescriptor::AddSource(std::unique_ptr<TrackResource> source) try {
  if (!source) return 0;
  sources_.push_back(std::move(source));
  return 1;
} catch (const std::bad_alloc&) {
  return 0;
}

std::unique_ptr<TrackResource> TrackDescriptor::RemoveSourceAt(int index, bool destroy) {
  if (index < 0 || static_cast<std::size_t>(index) >= sources_.size()) return nullptr;
  std::unique_ptr<TrackResource> taken = std::move(sources_[static_cast<std::size_t>(index)]);
  sources_.erase(sources_.begin() + index);
  // With `destroy` the answer is null even on success, the same as for an index out of range.
  if (destroy) taken.reset();
  return taken;
}

void TrackDescriptor::RemoveAllSources() { sources_.clear(); }

std::uint32_t TrackDescriptor::GetLength() const {
  std::uint32_t blocks = 0;
  for (const auto& s : sources_) blocks += s->GetLengthInBlocks();
  return blocks;
}

std::uint32_t TrackDescriptor::GetWriteError() const { return sources_.empty() ? 0 : sources_[0]->GetWriteError(); }
int TrackDescriptor::IsDirectCopy() const { return sources_.empty() ? 0 : sources_[0]->IsDirectCopy(); }

int TrackDescriptor::CheckSources() {
  int answer = 1;
  for (auto& s : sources_) answer = s->Refresh();
  return answer;
}

std::uint32_t TrackDescriptor::GetSourceListEntryCount() const {
  return trackType() == common::kTrackAudio || sources_.empty() ? 0 : sources_[0]->GetSourceListEntryCount();
}
std::uint32_t TrackDescriptor::GetSourceListNameBytes() const {
  return trackType() == common::kTrackAudio || sources_.empty() ? 0 : sources_[0]->GetSourceListNameBytes();
}
std::uint32_t TrackDescriptor::GetSourceFileCount() const {
  return trackType() == common::kTrackAudio || sources_.empty() ? 0 : sources_[0]->GetSourceFileCount();
}

std::uint16_t TrackDescriptor::deliver(const auto& deliverOne) {
  failedSource_ = -1;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    const std::uint16_t r = deliverOne(*sources_[i]);
    if (r == kDelivered) {
      // Types 2 and 3 turn into 4 as soon as one delivered source has mixed forms. The change
      // stays with the track, even when a later source fails.
      if ((trackType() == 2 || trackType() == 3) && sources_[i]->HasMixedForms()) SetTrackType(4);
      continue;
    }
    // Example: source 0 delivers and source 1 answers kNotDelivered while disabled; failedSource_
    // becomes 1 and the track answers kNotDeliveredByChoice. A source that is still enabled has
    // its kNotDelivered passed on.
    if (r == kNotDelivered && !sources_[i]->IsEnabled()) {
      failedSource_ = static_cast<std::int32_t>(i);
      return kNotDeliveredByChoice;
    }
    // A source's own kNotDeliveredByChoice becomes kErrorReported, so that callers see that code
    // only together with an index in failedSource_.
    return r == kNotDeliveredByChoice ? std::uint16_t{kErrorReported} : r;
  }
  return kDelivered;
}

int TrackDescriptor::PrepareTrack(device::TargetDevice* device) {
  return device ? (device->PrepareTrack(GetLength()) ? 1 : 0) : 1;
}

bool TrackDescriptor::addGap(PieceSink& sink, device::TargetDevice* device, bool pregap) {
  if (!device) return true;
  common::DriveCaps caps;
  device->GetDriveCaps(caps);
  // No device, no capability bit and no gap data all answer true; false is kept for a piece the
  // sink refused, the one case that callers report.
  if (!(caps.flags & (pregap ? kCapPregapFile : kCapPostgapFile))) return true;
  TempFileService& temp = *CurrentEnvironment().temp;
  std::string& name = pregap ? pregapFile : postgapFile;
  name = temp.MakeNewFileName();
  // The devices write no postgap sectors of their own.
  const std::uint32_t size = pregap && !name.empty() ? device->PreparePregap(name) : 0;
  if (size == 0) {
    if (!name.empty()) temp.ReleaseFile(name, false);
    return true;
  }
  SourceDescriptor piece(name);
  piece.end = size;
  piece.padTo = size;
  return sink.AddSource(piece);
}

namespace {
void reportGapRefused(const PieceSink& sink) {
  ShowMessage(sink.WasMemoryFailure() ? kMsgSourceListNoMemory : kMsgSourceListNoDiskSpace,
              {CurrentEnvironment().strings->Text(kTextTrackPregap)});
}
}  // namespace

std::uint16_t TrackDescriptor::WriteSingle(PieceSink& sink, ProgressWindow* window, device::TargetDevice* device,
                                           std::uint32_t value, std::uint16_t word) {
  if (!addGap(sink, device, true)) {
    reportGapRefused(sink);
    return kErrorReported;
  }
  TrackResource* first = GetFirstSource();
  // Without a source the answer is kNotDelivered, which also skips the postgap below.
  const std::uint16_t r = first ? first->WriteSingle(0, 0, value, word) : std::uint16_t{kNotDelivered};
  (void)window;
  if (r != kNotDelivered && !addGap(sink, device, false)) {
    reportGapRefused(sink);
    return kErrorReported;
  }
  return r;
}

std::uint16_t TrackDescriptor::WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList* errors) {
  if (!image || !image->BeginTrack(*this)) return kNotDelivered;
  const std::uint16_t r = deliver([&](TrackResource& s) { return s.WriteToImage(image, window, errors); });
  // The track is closed even after a failed delivery, and a failure to close replaces the sources'
  // answer.
  if (!image->EndTrack()) return kNotDelivered;
  return r;
}

std::uint16_t TrackDescriptor::WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::TargetDevice* device,
                                               device::CErrorList* errors) {
  // The pregap has to be in the sink before any source adds its pieces. A refusal here skips the
  // sources and the postgap, and a refusal of either gap ends in the one message at the bottom.
  bool refused = !addGap(sink, device, true);
  std::uint16_t r = refused ? std::uint16_t{kErrorReported} : std::uint16_t{kDelivered};
  if (!refused) {
    r = deliver([&](TrackResource& s) {
      // Every device of this system takes piece lists.
      return s.WriteToRecorder(sink, window, errors);
    });
    if (r != kNotDelivered && !addGap(sink, device, false)) {
      refused = true;
      r = kErrorReported;
    }
  }
  if (refused) reportGapRefused(sink);
  return r;
}

void TrackDescriptor::ReleaseTempFiles() {
  for (auto& s : sources_) s->ReleaseTempFiles();
  TempFileService& temp = *CurrentEnvironment().temp;
  // Clearing the names keeps a second call from releasing the same gap files again.
  for (std::string* name : {&pregapFile, &postgapFile}) {
    if (name->empty()) continue;
    temp.ReleaseFile(*name, false);
    name->clear();
  }
}

void TrackDescriptor::Serialize(CArchive& ar) {
  // The base attributes come first and the sources last in both directions. The fields carry no
  // tags, so reading must follow the writing order exactly.
  TrackAttributes::Serialize(ar);
  if (ar.IsStoring()) {
    ar << std::uint16_t{0} << static_cast<std::uint16_t>(ownsSources_) << name_ << guid_;
  } else {
    std::uint16_t version = 0, owns = 0;
    ar >> version;
    if (version != 0) throw CArchiveException(CArchiveException::badSchema, "TrackDescriptor");
    ar >> owns >> name_ >> guid_;
    ownsSources_ = owns;
  }
  SerializeOwnedArray(ar, sources_);
}

}  // namespace engine
