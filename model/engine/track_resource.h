#pragma once
// The data source of a track: where a track's data comes from and how it is delivered, into a
// disc image file, as pieces of files for a recorder output, or (for a device that takes no
// piece lists) not at all. TrackResource is the base of every source and is creatable from the
// archive, so a track's source array can store and re-create any source by class.
//
// Sources are owned by their TrackDescriptor and used on the user-interface thread.
#include <cstdint>
#include <string>

#include "model/engine/engine_env.h"
#include "platform/core/archive.h"

namespace device {
class TargetDevice;
class CErrorList;
}  // namespace device

namespace engine {

class CDiscImageFile;

// One piece of a track's data as a recorder output streams it.
struct SourceDescriptor {
  SourceDescriptor() = default;
  explicit SourceDescriptor(std::string name) : fileName(std::move(name)) {}

  // Marks a Mode 2 piece: flags 12 (28 when empty); submode 8 for mode 2, else 40; with `empty`
  // 0 for mode 2, else 32.
  void SetForm(std::uint32_t mode, bool empty);
  void SetFileName(const std::string& name) { fileName = name; }
  std::string GetFileName() const { return fileName; }

  std::string fileName;     // empty: read from the source drive
  std::uint32_t start = 0;  // byte offset of the first byte
  std::uint32_t end = 0;    // just past the last byte
  std::uint32_t padTo = 0;  // delivered up to here; bytes past `end` are zeros
  std::uint32_t flags = 0;
  std::uint16_t sourceBlockSize = 0;                            // 2048 or 2352 for disc reads, 0 for files
  std::uint8_t file = 0, channel = 0, submode = 0, coding = 0;  // CD-XA subheader
};

// Flag values of SourceDescriptor.
enum : std::uint32_t {
  kPiecePlainFile = 0,
  kPieceMode1FromDrive = 1,
  kPieceAudioFromDrive = 2,
  kPieceMode2Run = 4,
  kPieceForm = 12,
  kPieceFormEmpty = 28,
  kPieceRawMode2FromDrive = 0x400,
};

// The recorder output's source list as a source sees it.
class PieceSink {
 public:
  virtual ~PieceSink() = default;
  // Appends a copy of the piece; false when it was refused.
  virtual bool AddSource(const SourceDescriptor& piece) = 0;
  // After a refusal: whether memory ran out.
  virtual bool WasMemoryFailure() const = 0;
};

// Delivery results.
// 2: a source was given up (disabled); 3: a source failed with an error it reported itself.
enum : std::uint16_t { kNotDelivered = 0, kDelivered = 1, kNotDeliveredByChoice = 2, kErrorReported = 3 };
// Capability word 1 of a recorder: it takes a track's pregap (postgap) as data from a file.
enum : std::uint16_t { kCapPregapFile = 0x0100, kCapPostgapFile = 0x0200 };

class TrackResource : public platform::CObject {
  DECLARE_SERIAL(TrackResource)
 public:
  TrackResource() = default;
  ~TrackResource() override = default;
  TrackResource(const TrackResource&) = delete;
  TrackResource& operator=(const TrackResource&) = delete;

  // Version word 0; another version on loading throws CArchiveException(badSchema). Subclasses
  // call it first, then archive their own fields.
  void Serialize(platform::CArchive& ar) override;

  virtual std::uint16_t WriteSingle(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) { return kDelivered; }
  virtual std::uint16_t WriteToImage(CDiscImageFile* image, ProgressWindow* window, device::CErrorList* errors);
  virtual std::uint16_t WriteToRecorder(PieceSink& sink, ProgressWindow* window, device::CErrorList* errors);
  // For a device that takes no piece lists: every source answers 1 and delivers nothing.
  virtual std::uint16_t WriteToRecorderDirect(PieceSink& sink, ProgressWindow* window, device::TargetDevice* device,
                                              device::CErrorList* errors);
  virtual void ReleaseTempFiles() {}
  virtual std::uint32_t GetWriteError() const { return 0; }
  virtual int IsDirectCopy() const { return 0; }
  virtual int HasMixedForms() const { return 0; }
  virtual int IsSameSource(const TrackResource* other) const;
  virtual std::uint32_t GetLengthInBlocks() const { return 0; }
  virtual std::uint32_t GetTempSpaceBytes() const { return 0; }
  // 0 when the source found its file changed and took the new description, else 1.
  virtual int Refresh() { return 1; }
  virtual void AcquireCacheEntry() {}
  virtual void ReleaseCacheEntry() {}
  virtual std::uint32_t GetSourceFileCount() const { return 0; }
  virtual std::uint32_t GetSourceListNameBytes() const { return 0; }
  virtual std::uint32_t GetSourceListEntryCount() const { return 0; }
  virtual int NeedsCdRead() const { return 0; }

  // 0 once the user gave the source up (missing file, source CD not found).
  std::uint32_t IsEnabled() const { return enabled_; }
  void SetEnabled(std::uint32_t e) { enabled_ = e; }

 private:
  std::uint32_t enabled_ = 1;
};

// The process-wide map of source volume names: the name a volume had in the layout to the name
// under which it is looked for now. Archived with the layout. Thread-safe.
int SetNameMapEntry(const std::string& key, const std::string& value);  // 1, or 0 on failure
// The value under a key equal to `name` (case-sensitive), else `name`.
std::string MapVolumeName(const std::string& name);
void ClearNameMap();
// The map's archive: count, then key and value of each entry.
void SerializeNameMap(platform::CArchive& ar);

}  // namespace engine
