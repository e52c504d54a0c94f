#pragma once
// One track of the disc model: its attributes (type, block size ...), its name and the ordered
// list of data sources that deliver its data. Owned by its session; used on the user-interface
// thread (a generated track is built on the background worker before it is handed over).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/common/track_attributes.h"
#include "model/engine/engine_env.h"
#include "model/engine/track_resource.h"

namespace engine {

class CDiscImageFile;

class TrackDescriptor : public common::TrackAttributes {
  DECLARE_SERIAL(TrackDescriptor)
 public:
  TrackDescriptor() = default;
  ~TrackDescriptor() override;
  TrackDescriptor(const TrackDescriptor&) = delete;
  TrackDescriptor& operator=(const TrackDescriptor&) = delete;

  std::uint16_t GetSourceCount() const { return static_cast<std::uint16_t>(sources_.size()); }
  TrackResource* GetSourceAt(int i) const;  // nullptr past the end
  TrackResource* GetFirstSource() const { return GetSourceAt(0); }
  // The track owns the source from here on. 1, or 0 when memory ran out (the source is freed).
  int AddSource(std::unique_ptr<TrackResource> source);
  // Removes the source at index: deleted when `destroy`, else handed back.
  std::unique_ptr<TrackResource> RemoveSourceAt(int index, bool destroy = true);
  void RemoveAllSources();

  // Sum of the sources' lengths in blocks.
  std::uint32_t GetLength() const;
  // The first source's answers (0 without a source).
  std::uint32_t GetWriteError() const;
  int IsDirectCopy() const;
  // Refresh on every source; the last answer (1 without sources).
  int CheckSources();
  // 0 for an audio track, else the first source's answers.
  std::uint32_t GetSourceListEntryCount() const;
  std::uint32_t GetSourceListNameBytes() const;
  std::uint32_t GetSourceFileCount() const;

  // Delivery of the track. Each asks its sources in order while every earlier one answered 1.
  // A source that answers 0 after the user gave it up (not enabled) is noted in failedSource and
  // the track answers 2. WriteToImage opens the track's form in the image first and closes it
  // after the last source.
  // The recorder's own preparation of the track; 1 without a device.
  virtual int PrepareTrack(device::TargetDevice* device);
  // A recorder that asks for gaps as data gets a pregap (and postgap) piece around the sources'.
  virtual std::uint16_t WriteSingle(PieceSink& sink, ProgressWindow* window, device::TargetDevice* device,
                                    std::uint32_t value, std::uint16_t word);
  virtual std::uint16_t WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList* errors);
  virtual std::uint16_t WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::TargetDevice* device,
                                        device::CErrorList* errors);
  // The sources' temporary files, then the gap files.
  virtual void ReleaseTempFiles();
  virtual void AfterTrackHook(std::uint32_t) {}
  // After the recorder has written the track; nothing to do for a plain track.
  virtual void OnTrackWritten(device::TargetDevice* device) { (void)device; }

  // Attributes archive, u16 0, u16 ownsSources, name, guid, the sources as an object array.
  void Serialize(platform::CArchive& ar) override;

  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  const std::string& GetGuid() const { return guid_; }
  void SetGuid(const std::string& guid) { guid_ = guid; }
  std::int32_t GetFailedSource() const { return failedSource_; }

  // Values kept for the disc-creation output and the generator.
  std::uint32_t flag1 = 0;
  std::uint32_t writeFlag = 0;
  std::string pregapFile;
  std::string postgapFile;
  std::uint16_t speed = 0;
  std::uint16_t word2 = 0;

 private:
  std::uint16_t deliver(const auto& deliverOne);
  // Adds a gap piece when the recorder asks for it (capability bit); false when the sink refused.
  bool addGap(PieceSink& sink, device::TargetDevice* device, bool pregap);

  std::vector<std::unique_ptr<TrackResource>> sources_;
  std::uint32_t ownsSources_ = 1;  // archived; the track always owns its sources
  std::string name_;
  std::int32_t failedSource_ = -1;
  std::string guid_;
};

}  // namespace engine
